/*
 * Tests the main window's readme button and the text-viewing step of an extraction run, through
 * the fixture's recording desktop (`desk`). That desktop logs sound cues, opened documents, waits
 * and message boxes as strings. Each test puts archives or plain files in the source folder,
 * selects one in `File1` and clicks. It then compares the recorded events, the status label, the
 * files on disk and `SessionState` with what the button should leave behind.
 */
#include "report/readme_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "app/startup.h"
#include "engine/archive/readme_folder.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
#include "support/session_fixture.h"

namespace {

class ReadmeViewerTest : public SessionFixture {
 protected:
  // Refreshes first so that archives added after the window was built are listed. Every entry is
  // scanned: a name that matches nothing leaves the selection as it was, and with duplicate names
  // the last match wins.
  void select(const QString& name) {
    Form1& main = win<Form1>();
    main.File1->refresh();
    for (int i = 0; i < main.File1->listCount(); ++i)
      if (main.File1->entry(i) == name) main.File1->setListIndex(i);
  }
};

TEST_F(ReadmeViewerTest, TheButtonOpensEveryTextFileFromAPrivateFolderThatShutdownRemoves) {
  addArchive(QStringLiteral("MAPPACK.ZIP"),
             {entry("readme.txt"), entry("DM-X.unr"), entry("Docs/Deep/Install.TXT")});
  select(QStringLiteral("MAPPACK.ZIP"));
  // -1 turns sounds on, so the loading cue shows up among the recorded events.
  SessionState.SoundsEnabled = -1;
  win<Form1>().ViewReadmeClick();

  const QString folder = ReadmeFolder::path();
  // Only the `.txt` entries are opened, matched by ending in any letter case. Each is opened by
  // its bare file name, with the archive's inner folders dropped, from the one shared folder, and
  // each open is followed by a 500 wait.
  EXPECT_EQ(desk->events, (QStringList{"wave:loading.wav:0", "open:readme.txt|" + folder, "wait:500",
                                       "open:Install.TXT|" + folder, "wait:500"}));
  EXPECT_EQ(win<Form1>().Label17->text(), QStringLiteral("Viewing MAPPACK.ZIP Text File"));
  // The copies stay for the viewer, in a folder only we may enter.
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/readme.txt")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Install.TXT")));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // Masking with 0777 keeps just the permission bits; 0700 means only the owner may read, write or
  // enter.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(folder.startsWith(QDir::tempPath()));

  // Closing the main window after the rearm is expected to remove the whole folder along with its
  // copies.
  Shutdown::rearm();
  win<Form1>().close();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(filesBelow(game()).isEmpty());  // the button installs nothing
}

TEST_F(ReadmeViewerTest, ViewTextIsPutBackWhateverItWas) {
  addArchive(QStringLiteral("pack.zip"), {entry("readme.txt")});
  select(QStringLiteral("pack.zip"));
  // The click is tried with `ViewText` off (0) and on (-1); each click opens the readme and leaves
  // the value it found.
  for (int16_t before : {int16_t(0), int16_t(-1)}) {
    SessionState.ViewText = before;
    win<Form1>().ViewReadmeClick();
    EXPECT_EQ(SessionState.ViewText, before);
  }
  EXPECT_EQ(desk->only(QStringLiteral("open:")).size(), 2);
}

TEST_F(ReadmeViewerTest, WhatTheButtonSaysWhenThereIsNothingToShow) {
  addArchive(QStringLiteral("maps.zip"), {entry("DM-X.unr")});
  writeFile(QDir(source()).filePath(QStringLiteral("notes.txt")), "x");
  // Index -1 means nothing is selected, and then nothing at all is recorded.
  win<Form1>().File1->setListIndex(-1);
  win<Form1>().ViewReadmeClick();  // nothing selected: nothing happens
  EXPECT_TRUE(desk->events.isEmpty());

  select(QStringLiteral("maps.zip"));
  win<Form1>().ViewReadmeClick();
  EXPECT_EQ(desk->boxes(), QStringList{"No Text File Present"});

  select(QStringLiteral("notes.txt"));
  win<Form1>().ViewReadmeClick();
  // A file that is not a zip is reported in the statistics list, not in a box, so the box count
  // stays at the one from `maps.zip`.
  EXPECT_EQ(statisticsLines(), QStringList{"notes.txt is not a zip File"});
  EXPECT_EQ(desk->boxes().size(), 1);
}

TEST_F(ReadmeViewerTest, ADamagedArchiveEndsTheButtonWithItsErrorNumber) {
  writeFile(QDir(source()).filePath(QStringLiteral("broken.zip")), "not an archive at all");
  select(QStringLiteral("broken.zip"));
  win<Form1>().ViewReadmeClick();
  // Bytes that are not an archive end the click with one error box, and `ViewText` is 0
  // afterwards.
  EXPECT_EQ(desk->boxes(), QStringList{"error ? 321"});
  EXPECT_EQ(SessionState.ViewText, 0);
}

TEST_F(ReadmeViewerTest, ARunShowsTextEntriesOnlyWithTheOptionOn) {
  addArchive(QStringLiteral("pack.zip"), {entry("Docs/ReadMe.txt"), entry("DM-X.unr")});
  // With `ViewText` as the fixture leaves it, the run opens nothing; set to -1, it opens only the
  // `.txt` entry, by its bare name.
  InstallModule::RunExtraction();
  EXPECT_TRUE(desk->only(QStringLiteral("open:")).isEmpty());

  SessionState.ViewText = -1;
  InstallModule::RunExtraction();
  EXPECT_EQ(desk->only(QStringLiteral("open:")), QStringList{"open:ReadMe.txt|" + ReadmeFolder::path()});
}

}  // namespace
