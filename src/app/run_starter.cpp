#include "app/run_starter.h"

#include <QFileInfo>
#include <exception>

#include "engine/numbered_error.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/file_list_box.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "run_view/extraction_run.h"
#include "settings/setup_window.h"

namespace RunStarter {

void runNow(const RunRequest& request) { InstallModule::RunExtraction(request); }

bool runInProgress() { return InstallModule::RunInProgress() || BackgroundWork::busy(); }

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
  if (win<Form5>().Label2->text().isEmpty()) {
    showMessage(QStringLiteral("Please Select Folder Containing Zip Files"));
    return;
  }
  guarded([] { runNow({}); });
}

void startSingleFileRun() {
  if (runInProgress()) return;
  const FileListBox& list = *win<Form1>().File1;
  const RunRequest request{RunSettings::Start::SingleFile, list.entry(list.listIndex())};
  guarded([&request] { runNow(request); });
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
  try {
    RunStarter::runNow({RunSettings::Start::Drop, path});
  } catch (const std::exception&) {
    showMessage(QStringLiteral("invalid File  ") + path);
  }
}

}  // namespace MSubclass
