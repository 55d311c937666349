#include "app/run_starter.h"

#include <QFileInfo>
#include <exception>

#include "app/session_state.h"
#include "engine/numbered_error.h"
#include "extract/extraction_run.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::True;

namespace RunStarter {

void runNow() { InstallModule::RunExtraction(); }

bool runInProgress() { return InstallModule::RunInProgress(); }

void guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const NumberedError& error) {
    showMessage(unexpectedErrorText(error.number()));
  } catch (const std::exception&) {
    showMessage(unexpectedErrorText(0));
  }
}

void startBatchRun() {
  if (runInProgress()) return;
  SessionState.CurrentArchive.clear();
  if (win<Form5>().Label2->text().isEmpty()) {
    showMessage(QStringLiteral("Please Select Folder Containing Zip Files"));
    return;
  }
  guarded(runNow);
}

void startSingleFileRun() {
  if (runInProgress()) return;
  SessionState.SingleFileMode = True;
  guarded(runNow);
}

}  // namespace RunStarter

namespace MSubclass {

void HandleDroppedFiles(const QString& path) {
  if (path.isEmpty() || RunStarter::runInProgress()) return;
  // A file or a folder starts a run (a folder's extracts nothing); a FIFO, device or socket is
  // never opened.
  const QFileInfo dropped(path);
  if (!dropped.isFile() && !dropped.isDir()) {
    showMessage(QStringLiteral("invalid File  ") + path);
    return;
  }
  // Linux file names are case-sensitive: the path keeps its letter case and its full length.
  SessionState.CurrentArchive = path;
  SessionState.DropMode = True;
  try {
    RunStarter::runNow();
  } catch (const std::exception&) {
    showMessage(QStringLiteral("invalid File  ") + path);
  }
}

}  // namespace MSubclass
