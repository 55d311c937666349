/*
 * Connects an install run to the windows and to the session record. RunPresenter takes each engine
 * event and, before acting on it, copies the attached run's state and totals into SessionState, so
 * code that reads the session record during the event sees the run's current values. attach must
 * come before any event for that copy to happen. runSettingsFromWindows works the other way,
 * gathering a run's starting settings from the session record and the controls, and sessionTotals
 * reads the counters back out of the record.
 */
#include "extract/run_presenter.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QString>
#include <QStringList>
#include <cstddef>

#include "app/main_window.h"
#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/install_run.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/sound_cues.h"
#include "report/statistics_window.h"
#include "settings/folder_window.h"
#include "settings/settings_file.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::Flag;
using DeclareGlobalVariableMod::True;

void RunPresenter::sync() {
  // Before attach, events still reach the windows, but the session record keeps its old values.
  if (!run_) return;
  const RunState& state = run_->state();
  SessionState.CurrentArchive = state.currentArchive;
  SessionState.CurrentName = state.currentName;
  SessionState.CurrentFolder = state.currentFolder;
  SessionState.DestinationFolder = state.destination;
  SessionState.ArchiveFolder = state.archiveFolder;
  SessionState.LogName = state.logName;
  SessionState.UmodFile = state.umodFile;
  SessionState.UmodFolder = state.umodFolder;
  SessionState.LastPass = Flag(state.lastPass);
  SessionState.NestedFound = Flag(state.nestedFound);
  SessionState.FileIndex = state.fileIndex;
  SessionState.FileCount = state.fileCount;
  const SessionTotals& totals = run_->totals();
  SessionState.FilesUnzipped = totals.filesUnzipped;
  SessionState.MapsCount = totals.maps;
  SessionState.TexturesCount = totals.textures;
  SessionState.MusicCount = totals.music;
  SessionState.SoundsCount = totals.sounds;
  SessionState.SystemCount = totals.system;
  SessionState.UmodCount = totals.umod;
  SessionState.VoiceCount = totals.voice;
  SessionState.NonZipCount = totals.nonZip;
}

void RunPresenter::status(const QString& text) {
  sync();
  Form1& main = win<Form1>();
  // The status text is set and the window repainted at once, so it shows while the run keeps the
  // thread busy.
  main.Label17->setText(text);
  main.repaintNow();
}

void RunPresenter::stage(Stage stage) {
  sync();
  Form1& main = win<Form1>();
  switch (stage) {
    case Stage::LocalStarted:
      main.Label15->setText(QStringLiteral("In Progress"));
      break;
    case Stage::LocalFinished:
      // Shows Complete and repaints so it is seen for a moment, then puts back the settings text
      // of both install switches. The network label is reset here too.
      main.Label15->setText(QStringLiteral("Complete"));
      main.repaintNow();
      main.Label15->setText(Form1::enabledText(SettingsFile::isOn(SettingsFile::LocalInstall)));
      main.Label16->setText(Form1::enabledText(SettingsFile::isOn(SettingsFile::NetworkInstall)));
      break;
    case Stage::NetworkStarted:
      main.Label16->setText(QStringLiteral("In Progress"));
      break;
    case Stage::NetworkFinished:
      main.Label16->setText(QStringLiteral("Complete"));
      break;
  }
  // Every stage ends with a repaint, so LocalFinished repaints twice: once with Complete and once
  // with the settings text.
  main.repaintNow();
}

void RunPresenter::clearBoxes() {
  sync();
  for (QLineEdit* box : win<Form1>().typeBoxes()) box->clear();
}

void RunPresenter::boxText(Box box, const QString& text) {
  sync();
  Form1& main = win<Form1>();
  // Box is cast straight to an index into typeBoxes, so its values must stay within the seven
  // boxes, in Text6-to-Text12 order.
  main.typeBoxes().at(static_cast<qsizetype>(box))->setText(text);
  main.repaintNow();
}

void RunPresenter::statisticsLine(const QString& line) {
  sync();
  win<Form3>().addLine(line);
}

// The totals argument is ignored because sync has already copied the run's totals into the session
// record before UpdateStatistics is called.
void RunPresenter::totals(const SessionTotals&) {
  sync();
  UnzipModule::UpdateStatistics();
  win<Form1>().repaintNow();
}

void RunPresenter::sourceFolderChanged() {
  sync();
  // Reloads the file list so it shows the source folder's current contents.
  win<Form1>().File1->refresh();
}

void RunPresenter::message(const QString& text) {
  sync();
  showMessage(text);
}

void RunPresenter::cue(Cue cue) {
  sync();
  // Any cue other than Loading plays the completion sound.
  if (cue == Cue::Loading)
    modPlaySound::PlayLoading();
  else
    modPlaySound::PlayComplete();
}

void RunPresenter::wait(int milliseconds) {
  sync();
  desktop().wait(milliseconds);
}

void RunPresenter::destinationForgotten() {
  sync();
  win<Form5>().Label3->clear();
}

void RunPresenter::openDocument(const QString& file, const QString& folder) {
  sync();
  RunFileModule::RunFile(file, folder, 1);
}

RunSettings runSettingsFromWindows() {
  const Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  RunSettings settings;
  // Drop mode takes precedence when both modes are set. With neither set, start keeps RunSettings'
  // default.
  if (SessionState.DropMode == True)
    settings.start = RunSettings::Start::Drop;
  else if (SessionState.SingleFileMode == True)
    settings.start = RunSettings::Start::SingleFile;
  settings.listFolder = main.File1->path();
  // In drop mode the chosen file is the archive the session record names as current. In
  // single-file mode it is the selected list entry, a name inside listFolder.
  if (settings.start == RunSettings::Start::Drop)
    settings.chosenFile = SessionState.CurrentArchive;
  else if (settings.start == RunSettings::Start::SingleFile)
    settings.chosenFile = main.File1->entry(main.File1->listIndex());
  settings.sourceFolder = SessionState.SourceFolder;
  settings.shownSource = setup.Label2->text();
  settings.installLocal = setup.Check1->isChecked();
  settings.installNetwork = setup.Check2->isChecked();
  settings.localFolder = setup.Label3->text();
  // The destination window is loaded only for a network run, as its loading checks folders.
  if (settings.installNetwork) {
    const QListWidget* list = win<Form4>().List1;
    // Network folders are taken in the list's order.
    for (int i = 0; i < list->count(); ++i) settings.networkFolders << list->item(i)->text();
  }
  settings.mode = parseArchiveMode(SessionState.ArchiveMode);
  settings.archiveFolder = SessionState.ArchiveFolder;
  settings.viewText = SessionState.ViewText == True;
  settings.installUmods = SessionState.InstallUmods == True;
  return settings;
}

// Does the reverse of the totals half of sync: each counter is read from the session record into a
// fresh SessionTotals.
SessionTotals sessionTotals() {
  SessionTotals totals;
  totals.filesUnzipped = SessionState.FilesUnzipped;
  totals.maps = SessionState.MapsCount;
  totals.textures = SessionState.TexturesCount;
  totals.music = SessionState.MusicCount;
  totals.sounds = SessionState.SoundsCount;
  totals.system = SessionState.SystemCount;
  totals.umod = SessionState.UmodCount;
  totals.voice = SessionState.VoiceCount;
  totals.nonZip = SessionState.NonZipCount;
  return totals;
}
