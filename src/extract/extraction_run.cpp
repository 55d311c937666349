#include "extract/extraction_run.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>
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
namespace {
// The run the windows show; one at a time.
InstallRun*& activeRun() {
  static InstallRun* run = nullptr;
  return run;
}
}  // namespace

bool RunInProgress() { return activeRun() != nullptr; }

void StopAtNextArchive() {
  if (InstallRun* run = activeRun()) run->requestStop();
}

void RunExtraction() {
  Form1& main = win<Form1>();
  main.Timer1->stop();
  RunPresenter presenter;
  InstallRun run(runSettingsFromWindows(), sessionTotals(), presenter);
  presenter.attach(run);
  activeRun() = &run;
  main.showRunGoing(true);

  // The run works on its own thread; this thread keeps the windows painting and answering until
  // the run has ended and every update it queued has been shown.
  std::optional<NumberedError> failure;
  QEventLoop loop;
  std::unique_ptr<QThread> worker(QThread::create([&run, &failure] {
    try {
      run.run();
    } catch (const NumberedError& error) {
      failure = error;
    }
  }));
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  loop.exec();
  worker->wait();
  activeRun() = nullptr;
  main.showRunGoing(false);

  presenter.sync();
  main.progressBar->hide();
  const bool dropped = SessionState.DropMode == True;
  SessionState.DropMode = 0;
  SessionState.SingleFileMode = 0;
  main.Timer1->start();
  // A close asked for during the run: the run has stopped, shutdown goes on.
  QTimer::singleShot(0, &main, &Form1::runEnded);
  if (!failure) return;
  if (dropped) throw *failure;  // drop intake reports it with the dropped path
  showMessage(unexpectedErrorText(failure->number()));
}

}  // namespace InstallModule
