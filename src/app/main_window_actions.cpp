#include "app/main_window_actions.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "app/run_starter.h"
#include "app/startup.h"
#include "engine/settings/archive_mode.h"
#include "main_window/main_window.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "report/readme_viewer.h"
#include "report/statistics_window.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"
#include "settings/setup_window.h"

// What the main window's buttons, drops and closing start. The window itself (main_window/) only
// shows and reports what the user asked; the work it starts lives above it, here.

namespace {

// The close box during a run: the run ends at its next archive boundary, or within a few seconds
// however long the call it waits in lasts (a share whose server went silent).
void endRunForClose(Form1& main) {
  InstallModule::StopAtNextArchive();
  QTimer::singleShot(RunStarter::kCloseWithin, &main, [] {
    if (InstallModule::RunInProgress()) RunStarter::abandonRun();
  });
}

void openSetup(Form1& main) {
  if (RunStarter::runInProgress()) return;
  modPlaySound::PlayClick();
  Form5& setup = win<Form5>();
  WindowPlacement::showAt(setup, WindowPlacement::frameTopLeft(main));
}

void extractFiles() {
  if (RunStarter::runInProgress()) return;
  modPlaySound::PlayClick();
  if (parseArchiveMode(SessionState.ArchiveMode) == ArchiveMode::Delete) {
    form8& caution = win<form8>();
    caution.askDeleteMode(RunStarter::startBatchRun);
    caution.centreOverMainWindow();
    caution.show();
    return;
  }
  RunStarter::startBatchRun();
}

void toggleHistory() {
  modPlaySound::PlayClick();
  Form3& stats = win<Form3>();
  stats.Label2->setText(QStringLiteral("Total # of Files Unzipped = ") +
                        QString::number(stats.totals().filesUnzipped));
  stats.Label3->setText(QStringLiteral("Total # of Maps MapsUnzipped = ") +
                        QString::number(stats.totals().maps));
  if (stats.isVisible()) {
    stats.placeBesideMainWindow();
    stats.hide();
  } else {
    WindowPlacement::showAt(stats, stats.besideMainWindow());
  }
}

void viewReadme() {
  if (RunStarter::runInProgress()) return;
  RunStarter::guarded(ReadmeViewer::viewSelectedArchive);
}

}  // namespace

namespace MainWindowActions {

void connectTo(Form1& main) {
  QObject::connect(&main, &Form1::setupAsked, &main, [&main] { openSetup(main); });
  QObject::connect(&main, &Form1::extractAsked, &main, extractFiles);
  QObject::connect(&main, &Form1::historyAsked, &main, toggleHistory);
  QObject::connect(&main, &Form1::readmeAsked, &main, viewReadme);
  QObject::connect(&main, &Form1::singleFileAsked, &main, RunStarter::startSingleFileRun);
  QObject::connect(&main, &Form1::fileDropped, &main, MSubclass::HandleDroppedFiles);
  QObject::connect(&main, &Form1::closeAskedDuringRun, &main, [&main] { endRunForClose(main); });
  QObject::connect(&main, &Form1::closing, &main, Shutdown::run);
}

void answerEveryMainWindow() { whenCreated<Form1>(connectTo); }

}  // namespace MainWindowActions
