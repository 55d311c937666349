/*
 * Carries the program from launch into the event loop and back out. StartUp::run shows the splash,
 * then the main window, then InitializeSession. That function reads the settings into SessionState
 * and mirrors each option onto Form1's labels and Form5's check boxes. It then runs the folder
 * steps under a catch for a bad source folder. Work from command-line paths, or the game search,
 * waits for the first turn of the loop. Shutdown::run is guarded by a static flag; rearm clears
 * it.
 */
#include "app/startup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "app/run_starter.h"
#include "app/splash_window.h"
#include "engine/archive/readme_folder.h"
#include "engine/install/game_search.h"
#include "engine/numbered_error.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/readme_viewer.h"
#include "report/session_log.h"
#include "report/statistics_window.h"
#include "run_view/extraction_run.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "session/sound_cues.h"
#include "settings/folder_window.h"
#include "settings/game_offer.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::Flag;

namespace Module1 {
namespace {

// Reads one program option into its flag, its main-window label and its setup check box.
void readOption(const SettingsFile::Key& key, int16_t& flag, QLabel* label, QCheckBox* box) {
  const bool on = SessionSettings::isOn(key);
  flag = Flag(on);
  label->setText(Form1::enabledText(on));
  box->setChecked(on);
  // Called once per option, so the main window is repainted after each of the three.
  win<Form1>().repaintNow();
}

// Steps 9 to 15: everything that can fail on the stored source folder.
void showFoldersAndLists() {
  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  main.show();
  setup.Label5->setText(SessionState.ArchiveFolder);
  setup.Label2->setText(SessionState.SourceFolder);
  setup.Label3->setText(SessionState.DestinationFolder);
  main.File1->setPath(SessionState.SourceFolder);
  main.setAcceptDrops(true);
  win<Form3>().placeBesideMainWindow();
  // The destination window is loaded only when there is a network folder to put in its list.
  if (!SessionSettings::readNetworkFolders().isEmpty()) win<Form4>().LoadNetworkFolders();
  SessionLog::writeSessionStart();
}
}  // namespace

void InitializeSession() {
  SessionState.Settings = std::make_shared<INITool>();
  SessionState.Settings->setFileName(SettingsFile::filePath());
  // The notice is taken before any window text is set, and it replaces Label17's text only when it
  // is not empty.
  const QString settingsNotice = SettingsFile::fallbackNotice();
  HistoryLog::resetFailureNotice();
  SessionSettings::resetWriteFailureNotice();

  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  readOption(SettingsFile::ViewText, SessionState.ViewText, main.Label22, setup.Check4);
  readOption(SettingsFile::InstallUmods, SessionState.InstallUmods, main.Label23, setup.Check5);
  readOption(SettingsFile::EnableSounds, SessionState.SoundsEnabled, main.Label18, setup.Check3);
  setup.showSwitches();
  const SettingsFile::Location settingsLocation = SettingsFile::location();
  setup.showSettingsFile(settingsLocation.file, settingsLocation.why);
  if (!settingsNotice.isEmpty()) main.Label17->setText(settingsNotice);
  modPlaySound::PlayStart();

  SessionState.ArchiveFolder = SessionSettings::read(SettingsFile::ArchivePath);
  SessionState.DestinationFolder = SessionSettings::read(SettingsFile::LocalGameFolder);
  SessionState.SourceFolder = SessionSettings::read(SettingsFile::SourceFolder);

  // The two install switches reach only the windows; unlike the options above, they are not kept
  // in SessionState.
  const bool local = SessionSettings::isOn(SettingsFile::LocalInstall);
  setup.Check1->setChecked(local);
  main.Label15->setText(Form1::enabledText(local));
  const bool network = SessionSettings::isOn(SettingsFile::NetworkInstall);
  setup.Check2->setChecked(network);
  main.Label16->setText(Form1::enabledText(network));

  SessionState.ArchiveMode = SessionSettings::read(SettingsFile::ArchiveOption);
  setup.showArchiveMode(SessionState.ArchiveMode);
  main.Label14->setText(SessionState.ArchiveMode);

  // Only showFoldersAndLists is guarded. DeviceUnavailable resets the source folder to the root,
  // while PathNotFound only reports it. Any other NumberedError is caught without a message,
  // leaving the rest of that function's steps undone. Other exceptions pass on.
  try {
    showFoldersAndLists();
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::DeviceUnavailable) {
      showMessage(QStringLiteral("Source folder is Invalid use Setup to Select a new Folder"));
      SessionState.SourceFolder = QStringLiteral("/");
    } else if (error.number() == ErrorNumber::PathNotFound) {
      showMessage(SessionState.SourceFolder +
                  QStringLiteral(" is not Valid use Setup to Select a New Source path"));
    }
  }
}

}  // namespace Module1

namespace StartUp {

void run(const QStringList& paths) {
  Form6& splash = win<Form6>();
  splash.show();
  // Form1 is asked for only after the three-second wait, and the splash is hidden just before the
  // main window shows.
  desktop().waitWhileWindowsPaint(3000);
  Form1& main = win<Form1>();
  splash.hide();
  main.show();
  Module1::InitializeSession();
  // Registered after the session is set up; a network folder given up during a run then shows its
  // message and abandons the run.
  InstallModule::OnNetworkFolderGivenUp(
      [](const QString& folder, int seconds) { RunStarter::networkFolderGivenUp(folder, seconds); });
  if (!paths.isEmpty()) {
    // Opened with files: each is installed in turn, as if dropped one after the other.
    QTimer::singleShot(0, &main, [paths] {
      for (const QString& path : paths) MSubclass::HandleDroppedFiles(path);
    });
  } else {
    // Once the windows are up: with no game folder set yet, the ones this machine holds.
    QTimer::singleShot(0, &main, [] { GameOffer::offerFoundGames(GameSearch::Places::ofThisUser()); });
  }
}

}  // namespace StartUp

namespace Shutdown {

namespace {
bool& done() {
  static bool flag = false;
  return flag;
}
}  // namespace

void rearm() { done() = false; }

void run() {
  // Repeated calls, from the main window closing or from abandonRun, do nothing until rearm.
  if (done()) return;
  done() = true;
  // The isLoaded checks avoid asking for a window only to hide it.
  if (isLoaded<Form1>()) win<Form1>().setAcceptDrops(false);
  if (isLoaded<Form3>()) win<Form3>().hide();
  SessionLog::writeSessionEnd();
  ReadmeFolder::remove();
  QCoreApplication::quit();
}

}  // namespace Shutdown
