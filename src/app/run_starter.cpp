#include "app/run_starter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLatin1Char>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "app/startup.h"
#include "engine/install/install_run.h"
#include "engine/numbered_error.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/file_list_box.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "report/statistics_window.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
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

namespace {
std::function<void()>& processEnd() {
  static std::function<void()> end;
  return end;
}
}  // namespace

void setProcessEnd(std::function<void()> end) { processEnd() = std::move(end); }

void abandonRun() {
  const std::optional<InstallRun::Progress> soFar = InstallModule::RunProgressSoFar();
  if (!soFar) return;
  win<Form3>().keepTotals(soFar->totals);
  if (soFar->archiveFolder.endsWith(QLatin1Char('/'))) SessionState.ArchiveFolder = soFar->archiveFolder;
  Shutdown::run();
  if (processEnd()) {
    processEnd()();
    return;
  }
  // The run's thread waits in a call that may never return: the process ends without it. Until
  // the kernel lets that thread go, the process lingers; its windows are gone already.
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  QCoreApplication::processEvents();
  std::fflush(nullptr);
  std::_Exit(0);
}

void networkFolderGivenUp(const QString& folder, int seconds) {
  if (!InstallModule::RunInProgress()) return;
  showMessage(
      QStringLiteral("Vorlund gave up the network folder %1: it has not answered for %2 s. The archives "
                     "not installed there stay in the source folder. Vorlund ends now; its next run "
                     "cleans what this one left in that folder.")
          .arg(folder)
          .arg(seconds));
  abandonRun();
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
