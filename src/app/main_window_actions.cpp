#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <Qt>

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
// shows; the work it starts lives above it, here.

void Form1::closeEvent(QCloseEvent* event) {
  // During a run the window closes once the run has ended at its next archive boundary, or within
  // a few seconds however long the call it waits in lasts (a share whose server went silent).
  if (RunStarter::runInProgress()) {
    event->ignore();
    closeAfterRun_ = true;
    InstallModule::StopAtNextArchive();
    QTimer::singleShot(RunStarter::kCloseWithin, this, [] {
      if (InstallModule::RunInProgress()) RunStarter::abandonRun();
    });
    return;
  }
  event->accept();
  Shutdown::run();
}

// A drop is always a copy for the program it came from: the file stays where it was.
void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls() || RunStarter::runInProgress()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void Form1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  MSubclass::HandleDroppedFiles(urls.first().toLocalFile());
}

void Form1::File1DblClick() { RunStarter::startSingleFileRun(); }

void Form1::SetupClick() {
  if (RunStarter::runInProgress()) return;
  modPlaySound::PlayClick();
  Form5& setup = win<Form5>();
  WindowPlacement::showAt(setup, WindowPlacement::frameTopLeft(*this));
}

void Form1::ExtractFilesClick() {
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

void Form1::ViewHistoryClick() {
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

void Form1::ViewReadmeClick() {
  if (RunStarter::runInProgress()) return;
  RunStarter::guarded(ReadmeViewer::viewSelectedArchive);
}
