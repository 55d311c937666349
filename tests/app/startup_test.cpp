/*
 * Tests how a session starts: first-start defaults, stored settings reaching the session state and
 * the windows, a missing source folder, a settings file kept in the config folder, the splash,
 * paths given on the command line, and the offer of game folders found on the machine. Each test
 * runs in a fresh temporary folder holding "source" and "game", which is both the program folder
 * and the current directory, so vorlund.ini and UT_history.log are made there. A recording desktop
 * stands in for message boxes, sounds and waits, and the tests read its event list. The history
 * clock is fixed so the start line is always the same, and TearDown destroys every window and puts
 * back the desktop, program folder and current directory.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include "app/splash_window.h"
#include "engine/install/game_search.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/program_folder.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "report/session_log.h"
#include "report/statistics_window.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/folder_window.h"
#include "settings/game_offer.h"
#include "settings/setup_window.h"
#include "support/read_only_folder.h"
#include "support/recording_desktop.h"
#include "support/zip_builder.h"

namespace {

class StartupTest : public ::testing::Test {
 protected:
  // The program folder is set before any start reads settings, so vorlund.ini resolves into the
  // temporary folder and not into a real installation.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = QDir(dir.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("source")));
    ASSERT_TRUE(root.mkdir(QStringLiteral("game")));
    ProgramFolder::setPath(root.path());
    previous = QDir::currentPath();
    QDir::setCurrent(root.path());
    desk = &installRecordingDesktop();
    // The session record is global, so it is reset here; otherwise values stored by an earlier
    // test would carry over.
    SessionState = {};
    // 2002-03-14 21:41:03 is written as "3/14/02 at 9:41:03 PM" in kStartLines: a two-digit year
    // and a 12-hour clock.
    HistoryLog::setClock([] { return QDateTime(QDate(2002, 3, 14), QTime(21, 41, 3)); });
    // Rearms the once-only shutdown, so a close in this test can still write the session-end
    // lines.
    Shutdown::rearm();
  }
  void TearDown() override {
    WindowRegistry::destroyAll();
    setDesktop(nullptr);
    ProgramFolder::setPath(QString());
    QDir::setCurrent(previous);
  }
  void settings(const QByteArray& text) { writeFile(root.filePath(QStringLiteral("vorlund.ini")), text); }
  // Splits on CRLF and drops the last piece, which is empty after the final line break:
  // "a\r\nb\r\n\r\n" gives {"a", "b", ""}, so a trailing blank line shows up as "".
  QStringList log() const {
    QStringList lines =
        QString::fromLocal8Bit(readFile(root.filePath(QStringLiteral("UT_history.log")))).split("\r\n");
    lines.removeLast();
    return lines;
  }
  QString source() const { return root.filePath(QStringLiteral("source")); }

  QTemporaryDir dir;
  QDir root;
  QString previous;
  RecordingDesktop* desk = nullptr;
};

// The start line, followed by a line holding one space.
const QStringList kStartLines{"Vorlund Session Started on 3/14/02 at 9:41:03 PM", " "};

TEST_F(StartupTest, AFirstStartWithoutSettingsShowsEverythingOffAndGoesOn) {
  Module1::InitializeSession();
  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  for (QLabel* label : {main.Label22, main.Label23, main.Label18, main.Label15, main.Label16})
    EXPECT_EQ(label->text(), QStringLiteral("Disabled"));
  for (QCheckBox* box : {setup.Check1, setup.Check2, setup.Check3, setup.Check4, setup.Check5})
    EXPECT_FALSE(box->isChecked());
  for (QRadioButton* option : {setup.Option1, setup.Option2, setup.Option3, setup.Option4})
    EXPECT_FALSE(option->isChecked());
  EXPECT_TRUE(main.Label14->text().isEmpty());
  for (QLabel* label : {setup.Label2, setup.Label3, setup.Label5}) EXPECT_TRUE(label->text().isEmpty());
  EXPECT_EQ(main.File1->listCount(), 0);  // no source folder yet: nothing listed
  EXPECT_TRUE(desk->events.isEmpty());
  EXPECT_EQ(log(), kStartLines);
  // Starting without settings does not create the settings file.
  EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("vorlund.ini"))));
  // With no network folders stored, the network folder window is never created.
  EXPECT_FALSE(isLoaded<Form4>());
}

TEST_F(StartupTest, StoredSettingsReachTheSessionAndTheWindows) {
  writeFile(source() + QStringLiteral("/b.zip"), "x");
  writeFile(source() + QStringLiteral("/A.zip"), "x");
  // The section is "[Archive ]", with a trailing space, and path2 is empty; the checks below show
  // that the mode is still read and that the empty network path is not listed.
  settings(
      "[Program Settings]\nView Text=True\nInstall Umods=true\nEnable Sounds=True\nLocal Install=True\n"
      "Network Install=False\n[Archive ]\nOption=Copy\npath=/arch\n[local UT Folder]\npath=" +
      QFile::encodeName(root.filePath("game")) + "\n[Zip Folder]\npath=" + QFile::encodeName(source()) +
      "\n[Network Folders]\npath0=/mnt/p\npath1=/mnt/q\npath2=\n");
  Module1::InitializeSession();
  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  // A stored "True" becomes -1 in the session record, and anything else becomes 0.
  EXPECT_EQ(SessionState.ViewText, -1);
  EXPECT_EQ(SessionState.InstallUmods, 0);  // "true" is not "True"
  EXPECT_EQ(SessionState.SoundsEnabled, -1);
  EXPECT_EQ(main.Label22->text(), QStringLiteral("Enabled"));
  EXPECT_EQ(main.Label23->text(), QStringLiteral("Disabled"));
  EXPECT_TRUE(setup.Check1->isChecked());
  EXPECT_FALSE(setup.Check2->isChecked());
  EXPECT_TRUE(setup.Option3->isChecked());
  EXPECT_EQ(main.Label14->text(), QStringLiteral("Copy"));
  EXPECT_EQ(SessionState.ArchiveFolder, QStringLiteral("/arch"));
  // The list is ordered by name, so A.zip comes before b.zip even though it was written second.
  EXPECT_EQ(setup.Label2->text(), source());
  EXPECT_EQ(main.File1->path(), source());
  EXPECT_EQ(main.File1->entry(0), QStringLiteral("A.zip"));
  EXPECT_EQ(main.File1->entry(1), QStringLiteral("b.zip"));
  // Only the two non-empty network paths are listed, and the first one is selected.
  EXPECT_EQ(win<Form4>().List1->count(), 2);
  EXPECT_EQ(win<Form4>().List1->currentRow(), 0);
  // With sounds enabled, the start makes exactly one desktop event, a sound, and shows no box.
  EXPECT_EQ(desk->events, QStringList{"wave:BigSelect.wav:0"});
  EXPECT_EQ(log(), kStartLines);
}

// "move" is not "Move": no option button matches it, but the stored text is kept in the session
// and shown on the main window.
TEST_F(StartupTest, AStoredModeInAnotherLetterCaseSelectsNoOptionButIsKept) {
  settings("[Archive]\nOption=move\n");
  Module1::InitializeSession();
  Form5& setup = win<Form5>();
  for (QRadioButton* option : {setup.Option1, setup.Option2, setup.Option3, setup.Option4})
    EXPECT_FALSE(option->isChecked());
  EXPECT_EQ(SessionState.ArchiveMode, QStringLiteral("move"));
  EXPECT_EQ(win<Form1>().Label14->text(), QStringLiteral("move"));
}

// A stored source folder that does not exist stops the start after its message. The path is still
// kept and shown, the network list is never loaded, no history log is written, and the settings
// file is left byte for byte as it was.
TEST_F(StartupTest, AMissingSourceFolderStopsStartUpWithItsMessage) {
  const QString gone = root.filePath(QStringLiteral("gone"));
  const QByteArray text =
      "[Zip Folder]\npath=" + QFile::encodeName(gone) + "\n[Network Folders]\npath0=/mnt/p\n";
  settings(text);
  Module1::InitializeSession();
  EXPECT_EQ(desk->boxes(),
            QStringList{gone + QStringLiteral(" is not Valid use Setup to Select a New Source path")});
  EXPECT_EQ(SessionState.SourceFolder, gone);
  EXPECT_EQ(win<Form5>().Label2->text(), gone);
  EXPECT_FALSE(isLoaded<Form4>());  // the network list was not loaded
  EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("UT_history.log"))));
  EXPECT_EQ(readFile(root.filePath(QStringLiteral("vorlund.ini"))), text);

  win<Form1>().close();  // the session-end lines still come
  // The session-end lines come after the close even though the start never wrote its own lines;
  // "No Files were unzipped " keeps its trailing space.
  EXPECT_EQ(log(), (QStringList{"No Files were unzipped ", "Vorlund session over", ""}));
}

// A program installed where the user cannot write keeps its settings in ~/.config/vorlund; the
// status line says so until the first saved setting makes the file there.
TEST_F(StartupTest, SettingsThatGoToTheConfigFolderAreNamedOnTheStatusLineUntilTheFileIsMade) {
  const QString program = root.filePath(QStringLiteral("program"));
  const QString config = root.filePath(QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(program));
  ReadOnlyFolder readOnly(program);
  // When the folder cannot be made read-only here, the test is skipped with the reason.
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  ProgramFolder::setPath(program);
  const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
  // Pointing XDG_CONFIG_HOME at the temporary folder sends the settings file to
  // config/vorlund/vorlund.ini.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  const QString file = config + QStringLiteral("/vorlund/vorlund.ini");

  Module1::InitializeSession();
  EXPECT_EQ(win<Form1>().Label17->text(), QStringLiteral("Settings are kept in ") + file +
                                              QStringLiteral(": the program's folder ") + program +
                                              QStringLiteral(" is read-only"));
  EXPECT_EQ(SessionState.Settings->FileName(), file);
  // The tooltip names the file on its first line, followed by a newline and the reason.
  EXPECT_TRUE(win<Form5>().settingsFileLabel->toolTip().startsWith(file + QLatin1Char('\n')));
  // The first saved setting creates the file in the config folder.
  ASSERT_TRUE(SessionSettings::write(SettingsFile::EnableSounds, false));

  // A second start, once the file exists, shows the plain "Ready" status.
  WindowRegistry::destroyAll();
  Module1::InitializeSession();
  EXPECT_EQ(win<Form1>().Label17->text(), QStringLiteral("Ready"));
  qputenv("XDG_CONFIG_HOME", previousConfig);
}

TEST_F(StartupTest, TheSplashWaitsThreeSecondsThenTheMainWindowTakesOver) {
  // With no paths given, the first desktop event is the splash's three-second wait, after which
  // the splash is hidden and the main window, accepting drops, is shown.
  StartUp::run({});
  EXPECT_EQ(desk->events.first(), QStringLiteral("wait:3000"));
  EXPECT_FALSE(win<Form6>().isVisible());
  EXPECT_TRUE(win<Form1>().isVisible());
  EXPECT_TRUE(win<Form1>().acceptDrops());
}

TEST_F(StartupTest, APathOnTheCommandLineIsInstalledLikeADrop) {
  // The game folder gets a System folder, and local installs are on, so each archive's map goes
  // into game/Maps.
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("game/System"))));
  settings("[Program Settings]\nLocal Install=True\n[local UT Folder]\npath=" +
           QFile::encodeName(root.filePath("game")) + "\n[Zip Folder]\npath=" + QFile::encodeName(source()) +
           "\n");
  const QString archive = root.filePath(QStringLiteral("Opened.ZIP"));
  const QString second = root.filePath(QStringLiteral("Second.zip"));
  writeZip(archive, {entry("DM-Opened.unr")});
  writeZip(second, {entry("DM-Second.unr")});
  // Opened with two files (an open-with of several): each is installed.
  StartUp::run({archive, second});
  // Runs pending events once, so that work the start queued on the event loop is done before the
  // files are checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("game/Maps/DM-Opened.unr"))));
  EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("game/Maps/DM-Second.unr"))));
}

// With no game folder set, the ones this machine holds are offered; the one chosen becomes the
// local game folder, with local installs on. Declined, nothing is written; with a folder set,
// nothing is asked.
TEST_F(StartupTest, AFirstStartOffersTheGameFoldersFound) {
  const QString home = root.filePath(QStringLiteral("home"));
  const QString game = home + QStringLiteral("/.local/share/OldUnreal/UnrealTournament");
  const QString steam = home + QStringLiteral("/.local/share/Steam/steamapps/common/Unreal Tournament");
  // Both folders hold the core packages and a 64-bit binary, which is what makes them count as
  // game folders.
  for (const QString& folder : {game, steam})
    for (const char* file : {"System/Core.u", "System/Engine.u", "System/Botpack.u", "System64/ut-bin-amd64"})
      writeFile(folder + QLatin1Char('/') + QLatin1String(file), "x");
  // The Steam manifest names the install folder, and the offer later cites this manifest as where
  // the folder was found.
  writeFile(home + QStringLiteral("/.local/share/Steam/steamapps/appmanifest_13240.acf"),
            "\"installdir\"  \"Unreal Tournament\"");
  // A look-alike the installer's desktop entry points at: maps and no core packages.
  writeFile(home + QStringLiteral("/fake/Maps/DM-Fake.unr"), "x");
  // The look-alike has maps but none of the core packages, so it is not offered.
  writeFile(home + QStringLiteral("/.local/share/applications/fake.desktop"),
            "[Desktop Entry]\nExec=" + QFile::encodeName(home) + "/fake/System/ut-bin\n");
  const GameSearch::Places places{home, home + QStringLiteral("/.local/share"),
                                  home + QStringLiteral("/.config")};
  // A single choice box lists the folders separated by "|", each with its platform and the place
  // it was found.
  const QString offered =
      QStringLiteral(
          "choose:Vorlund:Unreal Tournament is installed here. Install add-ons into "
          "this folder?\n(Setup's STEP 2 changes it at any time.):") +
      game + QStringLiteral("  (Linux x86-64 (System64); from the community installer's folder)|") + steam +
      QStringLiteral("  (Linux x86-64 (System64); from Steam (") + home +
      QStringLiteral("/.local/share/Steam/steamapps/appmanifest_13240.acf))");

  // No answer is set for the choice box, so the offer is declined: no folder is shown and no
  // settings file is written.
  Module1::InitializeSession();
  GameOffer::offerFoundGames(places);
  EXPECT_EQ(desk->only(QStringLiteral("choose:")), QStringList{offered});
  EXPECT_TRUE(win<Form5>().Label3->text().isEmpty());
  EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("vorlund.ini"))));

  // Answer 0 picks the first folder listed, the community installer's one.
  desk->chooseAnswer = 0;
  GameOffer::offerFoundGames(places);
  EXPECT_EQ(win<Form5>().Label3->text(), game);
  EXPECT_TRUE(win<Form5>().Check1->isChecked());
  EXPECT_EQ(win<Form1>().Label15->text(), QStringLiteral("Enabled"));
  INITool stored;
  stored.setFileName(root.filePath(QStringLiteral("vorlund.ini")));
  // The choice is stored under "local UT Folder", and "Local Install" is stored as "True".
  EXPECT_EQ(stored.GetEntry(QStringLiteral("local UT Folder"), QStringLiteral("path"), QString()), game);
  EXPECT_EQ(stored.GetEntry(QStringLiteral("Program Settings"), QStringLiteral("Local Install"), QString()),
            QStringLiteral("True"));

  desk->events.clear();
  // Now that a game folder is set, a third offer asks nothing.
  GameOffer::offerFoundGames(places);
  EXPECT_TRUE(desk->only(QStringLiteral("choose:")).isEmpty());
}

}  // namespace
