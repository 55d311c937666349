#include "extract/extraction_run.h"

#include <QTimer>
#include <optional>

#include "app/main_window.h"
#include "app/session_state.h"
#include "engine/install_run.h"
#include "engine/numbered_error.h"
#include "extract/run_presenter.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"

using DeclareGlobalVariableMod::True;

namespace InstallModule {

void RunExtraction() {
  Form1& main = win<Form1>();
  main.Timer1->stop();
  RunPresenter presenter;
  InstallRun run(runSettingsFromWindows(), sessionTotals(), presenter);
  presenter.attach(run);
  std::optional<NumberedError> failure;
  try {
    run.run();
  } catch (const NumberedError& error) {
    failure = error;
  }
  presenter.sync();
  const bool dropped = SessionState.DropMode == True;
  SessionState.DropMode = 0;
  SessionState.SingleFileMode = 0;
  main.Timer1->start();
  if (!failure) return;
  if (dropped) throw *failure;  // drop intake reports it with the dropped path
  showMessage(unexpectedErrorText(failure->number()));
}

}  // namespace InstallModule
