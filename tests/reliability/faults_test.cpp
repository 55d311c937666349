// Faults in the middle of a run: each gets a clear message, the run goes on where it can, and no
// source archive is lost.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "engine/settings/ini_tool.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
#include "settings/setup_window.h"
#include "support/read_only_folder.h"
#include "support/session_fixture.h"

namespace {

// Each test starts from the fixture's session with two one-map archives, a.zip and b.zip. It sets
// an archive mode and destinations, may arrange a fault at a sound cue through actWhile, then
// calls InstallModule::RunExtraction. It checks the files left on disk, the message boxes recorded
// by desk and the statistics lines. Faults that need help from the file system, a read-only folder
// or a small disk, skip the test when their helper reports it could not make them. The last test
// clicks the setup window's buttons instead of running an extraction.
class FaultTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    SessionState.SoundsEnabled = -1;  // the cues mark the moments a fault is made at
    first = addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
    second = addArchive(QStringLiteral("b.zip"), {entry("DM-B.unr")});
  }
  // Hands a cue name and an action to the recording desktop; the tests rely on it running the
  // action when that cue plays, so the fault lands at a known step, for example a.zip removed when
  // loading.wav sounds.
  void actWhile(const char* sound, std::function<void()> action) {
    desk->soundToActOn = QString::fromUtf8(sound);
    desk->whileSoundPlays = std::move(action);
  }
  // Checks by prefix because the statistics lines end with run-specific details; with no lines it
  // returns false.
  bool lineStartsWith(const QString& start) const {
    for (const QString& line : statisticsLines())
      if (line.startsWith(start)) return true;
    return false;
  }
  QString first, second;
};

TEST_F(FaultTest, AReadOnlyDestinationKeepsTheArchivesAndTheOtherDestinationGetsThem) {
  ReadOnlyFolder readOnly(game());
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({net1()}, true);
  InstallModule::RunExtraction();
  EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
  EXPECT_EQ(filesBelow(net1()), (QStringList{"Maps/DM-A.unr", "Maps/DM-B.unr"}));
  // One box per archive: both a.zip and b.zip fail on the read-only game folder.
  EXPECT_EQ(desk->boxes().count(QStringLiteral("error ? 75")), 2);
  EXPECT_TRUE(
      lineStartsWith(QStringLiteral("a.zip could not be installed: ") + game() + QStringLiteral("/Maps")));
}

TEST_F(FaultTest, AFullDestinationIsRefusedBeforeWriting) {
  // A 256 KiB disk cannot hold the 600 KiB map below, while the one-map archives fit.
  SmallDisk disk(net1(), 256 * 1024);
  if (!disk.active()) GTEST_SKIP() << disk.why().toStdString();
  ASSERT_TRUE(QDir().mkpath(net1() + QStringLiteral("/System")));  // a game folder on the small disk
  const QString large =
      addArchive(QStringLiteral("c-large.zip"), {ZipEntry{"DM-Large.unr", QByteArray(600 * 1024, 'L')}});
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({net1()}, true);
  InstallModule::RunExtraction();
  // The large archive is kept because one destination refused it, even though the game folder got
  // its map.
  EXPECT_TRUE(QFileInfo::exists(large));
  EXPECT_FALSE(QFileInfo::exists(first));  // the small ones fitted everywhere
  EXPECT_TRUE(QFileInfo::exists(game() + QStringLiteral("/Maps/DM-Large.unr")));
  EXPECT_FALSE(QFileInfo::exists(net1() + QStringLiteral("/Maps/DM-Large.unr")));
  EXPECT_TRUE(desk->boxes().contains(QStringLiteral("error ? 61")));
  EXPECT_TRUE(lineStartsWith(QStringLiteral("c-large.zip could not be installed: not enough free space")));
}

TEST_F(FaultTest, AnArchiveFolderDeletedBeforeTheArchiveStepLeavesTheArchive) {
  setArchiveMode(QStringLiteral("Move"));
  actWhile("loading.wav", [this] { QDir(archiveFolder()).removeRecursively(); });
  InstallModule::RunExtraction();
  EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-A.unr", "Maps/DM-B.unr"}));
  // The warning comes once per archive, and both maps still reach the game folder.
  EXPECT_EQ(desk->boxes().count(
                QStringLiteral("Warning ") + archiveFolder() +
                QStringLiteral("/ Does not Exit. Files not Moved Use Setup to Select valid archive folder")),
            2);
}

TEST_F(FaultTest, ANetworkFolderDeletedBetweenPassesKeepsTheArchives) {
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({net1(), net2()}, true);
  // Removing net1 at the cue after the local pass means the network pass finds it gone, not merely
  // empty.
  actWhile("transfer of data is complete.wav",
           [this] { QDir(net1()).removeRecursively(); });  // the local pass ends
  InstallModule::RunExtraction();
  EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
  EXPECT_FALSE(QFileInfo::exists(net1()));  // not built again
  EXPECT_EQ(filesBelow(net2()), (QStringList{"Maps/DM-A.unr", "Maps/DM-B.unr"}));
  // The folder is named once, with why.
  EXPECT_EQ(desk->boxes(),
            QStringList{QStringLiteral("The network folder ") + net1() +
                        QStringLiteral(" is no longer the folder the run started with (unmounted?)")});
  EXPECT_TRUE(lineStartsWith(QStringLiteral("a.zip was left in the source folder")));
}

TEST_F(FaultTest, ASourceArchiveThatVanishesIsReportedAndTheRunGoesOn) {
  setArchiveMode(QStringLiteral("Delete"));
  actWhile("loading.wav", [this] { QFile::remove(first); });
  InstallModule::RunExtraction();
  // Only a.zip fails; b.zip is installed and, in Delete mode, removed afterwards.
  EXPECT_EQ(desk->boxes(), QStringList{"error ? 53"});
  EXPECT_TRUE(lineStartsWith(QStringLiteral("a.zip could not be installed: ")));
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-B.unr"});
  EXPECT_FALSE(QFileInfo::exists(second));
  // A still-active timer shows the run continued after the fault instead of stopping.
  EXPECT_TRUE(win<Form1>().Timer1->isActive());
}

TEST_F(FaultTest, AReadOnlyProgramFolderKeepsTheSettingsFileAndTheFirstFailedWriteIsReported) {
  const QString programFolder = path(QStringLiteral("program"));
  ASSERT_TRUE(QDir().mkpath(programFolder));
  SessionState.Settings->setFileName(programFolder + QStringLiteral("/vorlund.ini"));
  // Saved before the folder turns read-only, so "Copy" is the value the file must keep.
  SessionState.Settings->SetEntry(QStringLiteral("Archive "), QStringLiteral("Option"), "Copy");
  const QByteArray before = readFile(SessionState.Settings->FileName());
  ReadOnlyFolder readOnly(programFolder);
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  win<Form5>().Option2->click();
  win<Form5>().Option3->click();  // a second failed write in the session is not reported again
  EXPECT_EQ(readFile(SessionState.Settings->FileName()), before);
  // Neither the session's mode nor the main window's label takes the value whose save failed.
  EXPECT_EQ(SessionState.ArchiveMode, QStringLiteral("Copy"));
  EXPECT_EQ(win<Form1>().Label14->text(), QStringLiteral("Copy"));
  // Never silent: one message names the file and the reason.
  EXPECT_EQ(desk->boxes(),
            QStringList{QStringLiteral("The settings could not be saved: ") +
                        SessionState.Settings->FileName() + QStringLiteral(": its folder is read-only")});
  // Listing hidden files too confirms no other file, hidden or not, remains beside the settings
  // file after the failed writes.
  EXPECT_EQ(QDir(programFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"vorlund.ini"});
}

}  // namespace
