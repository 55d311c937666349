/*
 * Tests the history log `UT_history.log` that `SessionLog` writes. It covers the session start
 * line, the archive names and pass summary a run adds, the closing lines chosen by the stored
 * archive mode, and one report when the log cannot be written. The fixture pins the clock, so the
 * start line is the same on every run. Lines end in CRLF: `log()` compares raw bytes, while
 * `logLines()` compares the lines.
 */
#include "report/session_log.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>

#include "app/startup.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "run_view/extraction_run.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "support/read_only_folder.h"
#include "support/session_fixture.h"

namespace {

class HistoryLogTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // A fixed moment keeps the start line byte-exact, and shows the hour written on a 12-hour
    // clock: 21:41:03 becomes "9:41:03 PM".
    HistoryLog::setClock([] { return QDateTime(QDate(2002, 3, 14), QTime(21, 41, 3)); });
  }
  // Two zips and one plain file; the refresh lists them in `File1` before a run reads it.
  void addPacksAndNotes() {
    addArchive(QStringLiteral("pack-one.zip"), {entry("DM-One.unr")});
    addArchive(QStringLiteral("pack-two.zip"), {entry("two.utx")});
    writeFile(QDir(source()).filePath(QStringLiteral("notes.txt")), "notes");
    win<Form1>().File1->refresh();
  }
  QByteArray log() const { return readFile(path(QStringLiteral("UT_history.log"))); }
};

TEST_F(HistoryLogTest, TheWholeSessionExampleIsWrittenByteForByte) {
  addPacksAndNotes();
  setArchiveMode(QStringLiteral("Copy"));
  // The mode is stored in the settings as well, because `writeSessionEnd` reads the stored mode
  // again.
  SessionSettings::write(SettingsFile::ArchiveOptionWrite, QStringLiteral("Copy"));
  useNetworkFolders({net1()}, true);

  SessionLog::writeSessionStart();
  InstallModule::RunExtraction();
  SessionLog::writeSessionEnd();

  const QByteArray src = QFile::encodeName(source()), dest = QFile::encodeName(game());
  // The expected log shows the names of the zips that were run, with `notes.txt` never listed, and
  // " " lines setting the parts apart. The session ends on its closing line and one empty line.
  const QByteArray expected =
      "Vorlund Session Started on 3/14/02 at 9:41:03 PM\r\n"
      " \r\n"
      "pack-one.zip\r\n"
      "pack-two.zip\r\n"
      " \r\n"
      "2 Files were installed from " +
      src + " To " + dest +
      "\r\n"
      " \r\n"
      "pack-one.zip\r\n"
      "pack-two.zip\r\n"
      "Then Copied From " +
      src + " to " + QFile::encodeName(archiveFolder()) +
      "/\r\n"
      "Vorlund session over\r\n"
      "\r\n";
  EXPECT_EQ(log(), expected);
}

TEST_F(HistoryLogTest, SessionEndLinesFollowTheStoredModeOnlyWhenSomethingWasUnzipped) {
  struct Case {
    int16_t filesUnzipped;
    const char* stored;
    QString modeLine;
    // With the default of 3 steps, each mode's line can appear; several cases set it to 0.
    int16_t archiveSteps = 3;  // archives the session moved, deleted or copied
  };
  const QString src = source();
  // Mode names match exactly: "move" and "" give no mode line. With 0 steps, Move and Delete drop
  // their line, but Do Nothing keeps its own.
  const Case cases[] = {
      {0, "Move", QStringLiteral("No Files were unzipped ")},
      {3, "Move", QStringLiteral("Then moved to /arch/")},
      {3, "Delete", QStringLiteral("Then deleted from ") + src},
      {3, "Do Nothing", QStringLiteral("Then left in source folder ") + src},
      // A session cut short before any archive had its step names no step.
      {3, "Move", QString(), 0},
      {3, "Delete", QString(), 0},
      {3, "Do Nothing", QStringLiteral("Then left in source folder ") + src, 0},
      {3, "move", QString()},  // another letter case matches no mode
      {3, "", QString()},
  };
  for (const Case& c : cases) {
    // Each case starts from a log with no earlier lines.
    QFile::remove(path(QStringLiteral("UT_history.log")));
    SessionTotals totals;
    totals.filesUnzipped = static_cast<int16_t>(c.filesUnzipped);
    totals.archiveSteps = c.archiveSteps;
    // The totals reach `writeSessionEnd` through the statistics window.
    win<Form3>().keepTotals(totals);
    SessionState.ArchiveFolder = QStringLiteral("/arch/");
    // "stale" shows afterwards whether the stored mode was read again.
    SessionState.ArchiveMode = QStringLiteral("stale");
    SessionSettings::write(SettingsFile::ArchiveOptionWrite, QString::fromUtf8(c.stored));
    SessionLog::writeSessionEnd();
    QStringList expected;
    if (!c.modeLine.isEmpty()) expected << c.modeLine;
    // Every case ends with the closing line and an empty line, with or without a mode line.
    expected << QStringLiteral("Vorlund session over") << QString();
    EXPECT_EQ(logLines(), expected) << c.stored;
    // With nothing unzipped the settings are not read again.
    EXPECT_EQ(SessionState.ArchiveMode,
              c.filesUnzipped ? QString::fromUtf8(c.stored) : QStringLiteral("stale"));
  }
}

TEST_F(HistoryLogTest, TwoSessionsFollowEachOtherDirectly) {
  // A second start right after an end is written directly after the empty line, with nothing
  // between.
  SessionLog::writeSessionStart();
  SessionLog::writeSessionEnd();
  SessionLog::writeSessionStart();
  EXPECT_EQ(logLines(), (QStringList{"Vorlund Session Started on 3/14/02 at 9:41:03 PM", " ",
                                     "No Files were unzipped ", "Vorlund session over", "",
                                     "Vorlund Session Started on 3/14/02 at 9:41:03 PM", " "}));
}

TEST_F(HistoryLogTest, AnUnwritableLogIsReportedOnceAndTheRunCompletes) {
  const QString logFolder = path(QStringLiteral("logs"));
  ASSERT_TRUE(QDir().mkpath(logFolder));
  // The log is written in the current folder, so making that folder read-only makes every write of
  // the log fail. Where the folder cannot be made read-only here, the test is skipped with the
  // reason.
  QDir::setCurrent(logFolder);
  ReadOnlyFolder readOnly(logFolder);
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  addPacksAndNotes();
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({net1()}, true);
  InstallModule::RunExtraction();

  const QStringList boxes = desk->boxes();
  // One box only, however many lines the run tried to write.
  ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("The history log could not be written: ") + logFolder +
                                       QStringLiteral("/UT_history.log")));
  // The failed log does not stop the run: the archives are deleted and the network folder gets its
  // files.
  EXPECT_EQ(QDir(source()).entryList(QDir::Files), QStringList{"notes.txt"});  // both archives were deleted
  EXPECT_EQ(filesBelow(net1()), (QStringList{"Maps/DM-One.unr", "Textures/two.utx"}));
  // The session end after the failure shows no second box.
  SessionLog::writeSessionEnd();  // ignored at shutdown: no second box
  EXPECT_EQ(desk->boxes().size(), 1);
}

}  // namespace
