#include "run_view/extraction_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <vector>

#include "app/run_starter.h"
#include "engine/install/run_settings.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "session/session_state.h"
#include "settings/setup_window.h"
#include "support/read_only_folder.h"
#include "support/session_fixture.h"

namespace {

class ExtractionRunTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    SessionState.SoundsEnabled = -1;  // so the cues are recorded
    // The status line as each wait finds it: read on the window thread, after what the run sent it.
    desk->whileWaiting = [this] {
      const auto read = [this] { statusAtWaits << win<Form1>().Label17->text(); };
      if (QThread::currentThread() == QCoreApplication::instance()->thread())
        read();
      else
        QMetaObject::invokeMethod(QCoreApplication::instance(), read, Qt::BlockingQueuedConnection);
    };
  }
  // Two good archives and a text file in the source folder.
  void addTwoPacksAndNotes() {
    addArchive(QStringLiteral("pack-one.zip"), {entry("DM-One.unr"), entry("one.utx")});
    addArchive(QStringLiteral("pack-two.zip"), {entry("DM-Two.unr")});
    writeFile(QDir(source()).filePath(QStringLiteral("notes.txt")), "notes");
    win<Form1>().File1->refresh();
  }
  void runBatch() { InstallModule::RunExtraction(); }
  QStringList sourceFiles() const { return QDir(source()).entryList(QDir::Files); }
  // The status line's text at each wait of the run, in order.
  QStringList statusTexts() const { return statusAtWaits; }
  QStringList statusAtWaits;
  int count(const QString& event) const { return desk->events.count(event); }
};

TEST_F(ExtractionRunTest, LocalOnlyMoveRunsOneLastPassThatMovesEveryArchive) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Move"));
  runBatch();

  EXPECT_EQ(sourceFiles(), QStringList{"notes.txt"});
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), (QStringList{"pack-one.zip", "pack-two.zip"}));
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-One.unr", "Maps/DM-Two.unr", "Textures/one.utx"}));
  EXPECT_EQ(count(QStringLiteral("wave:transfer of data is complete.wav:0")), 1);
  EXPECT_EQ(count(QStringLiteral("wave:loading.wav:0")), 2);
  EXPECT_NE(win<Form1>().Label17->text(), QStringLiteral(" File Extraction Complete"));
  EXPECT_EQ(logLines(), (QStringList{"pack-one.zip", "pack-two.zip"}));  // no pass summary
  EXPECT_EQ(SessionState.ArchiveFolder, archiveFolder() + QLatin1Char('/'));
  EXPECT_TRUE(win<Form1>().Timer1->isActive());
}

TEST_F(ExtractionRunTest, LocalAndNetworkInstallEverywhereAndArchiveOnlyInTheLastPass) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Copy"));
  useNetworkFolders({net1(), net2()}, true);
  runBatch();

  for (const QString& destination : {game(), net1(), net2()})
    EXPECT_EQ(filesBelow(destination),
              (QStringList{"Maps/DM-One.unr", "Maps/DM-Two.unr", "Textures/one.utx"}))
        << destination.toStdString();
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), (QStringList{"pack-one.zip", "pack-two.zip"}));
  // One Copy box per archive, only in the last pass.
  EXPECT_EQ(desk->boxes(), (QStringList{source() + "/pack-one.zip -- " + archiveFolder() + "/pack-one.zip",
                                        source() + "/pack-two.zip -- " + archiveFolder() + "/pack-two.zip"}));
  const QStringList log = logLines();
  EXPECT_EQ(log.count(QStringLiteral("2 Files were installed from ") + source() + " To " + game()), 1);
  EXPECT_EQ(log.count(QStringLiteral("2 Files were installed from ") + source() + " To " + net1()), 1);
  EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral(" To ") + net2()));
  EXPECT_EQ(SessionState.DestinationFolder, game());
  EXPECT_EQ(win<Form1>().Label16->text(), QStringLiteral("Complete"));
}

TEST_F(ExtractionRunTest, NoDestinationShowsTheMessageAndStillEndsTheRun) {
  addTwoPacksAndNotes();
  win<Form5>().Check1->setChecked(false);
  win<Form1>().Timer1->stop();
  InstallModule::RunExtraction();
  EXPECT_EQ(desk->boxes(), QStringList{"Select Local or Network Folder "});
  EXPECT_TRUE(filesBelow(game()).isEmpty());
  EXPECT_TRUE(win<Form1>().Timer1->isActive());
}

TEST_F(ExtractionRunTest, AnEmptyNetworkListMeansTheLocalPassIsNotTheLast) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({}, true);
  runBatch();
  EXPECT_EQ(sourceFiles(), (QStringList{"notes.txt", "pack-one.zip", "pack-two.zip"}));
  EXPECT_EQ(filesBelow(game()).size(), 3);
}

TEST_F(ExtractionRunTest, TheSummaryCountsTheZipArchivesThisPassVisited) {
  addTwoPacksAndNotes();
  addArchive(QStringLiteral("pack-three.zip"), {entry("a.uax")});
  addArchive(QStringLiteral("pack-four.zip"), {entry("b.umx")});
  useNetworkFolders({net1()}, true);
  setArchiveMode(QStringLiteral("Do Nothing"));
  runBatch();
  runBatch();  // a second run counts the same again, not less the earlier non-zip entries
  const QString summary = QStringLiteral("4 Files were installed from ") + source() + " To " + game();
  EXPECT_EQ(logLines().count(summary), 2);
  EXPECT_EQ(win<Form3>().totals().nonZip, 4);  // the running counter still counts every pass
}

TEST_F(ExtractionRunTest, ADoubleClickInstallsOnlyTheSelectedEntryAndTheNextRunIsABatchAgain) {
  addTwoPacksAndNotes();
  win<Form1>().File1->setListIndex(2);  // notes.txt, pack-one.zip, pack-two.zip
  RunStarter::startSingleFileRun();
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-Two.unr"});
  EXPECT_EQ(logLines().last(), QStringLiteral(" "));
  EXPECT_TRUE(
      logLines().contains(QStringLiteral("1 Files were installed from ") + source() + " To " + game()));
  runBatch();
  EXPECT_EQ(filesBelow(game()).size(), 3);
}

TEST_F(ExtractionRunTest, ADroppedFileKeepsItsLetterCaseAndIsInstalled) {
  writeZip(path(QStringLiteral("Pack-One.ZIP")), {entry("DM-Drop.unr")});
  setArchiveMode(QStringLiteral("Move"));
  InstallModule::RunExtraction({RunSettings::Start::Drop, path(QStringLiteral("Pack-One.ZIP"))});
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-Drop.unr"});
  EXPECT_TRUE(QFileInfo::exists(archiveFolder() + QStringLiteral("/Pack-One.ZIP")));
  EXPECT_TRUE(
      logLines().contains(QStringLiteral("1 Files were installed from ") + source() + " To " + game()));
}

// Nothing lost: an archive that failed in any destination stays in the source folder.
TEST_F(ExtractionRunTest, ADamagedArchiveStaysWhileTheGoodOnesAreDeletedEverywhere) {
  addArchive(QStringLiteral("a-good.zip"), {entry("DM-A.unr")});
  ZipEntry broken = entry("DM-B.unr");
  broken.stored = true;
  broken.data = QByteArray(2000, 'b') + "the-end";
  const QString damaged = addArchive(QStringLiteral("b-damaged.zip"), {broken});
  patchFile(damaged, "the-end", "THE-end");
  const QByteArray damagedBytes = readFile(damaged);
  addArchive(QStringLiteral("c-good.zip"), {entry("DM-C.unr")});
  setArchiveMode(QStringLiteral("Delete"));
  useNetworkFolders({net1()}, true);
  runBatch();

  EXPECT_EQ(sourceFiles(), QStringList{"b-damaged.zip"});
  EXPECT_EQ(readFile(damaged), damagedBytes);
  for (const QString& destination : {game(), net1()})
    EXPECT_EQ(filesBelow(destination), (QStringList{"Maps/DM-A.unr", "Maps/DM-C.unr"}));
  EXPECT_TRUE(statisticsLines().contains(QStringLiteral(
      "b-damaged.zip was left in the source folder: it was not installed in every destination")));
  EXPECT_EQ(desk->boxes().count(QStringLiteral("error ? 321")), 2);  // once per destination
}

TEST_F(ExtractionRunTest, AFileThatIsNotAZipFirstInTheListDoesNotStopTheMoves) {
  writeFile(QDir(source()).filePath(QStringLiteral("aaa-readme.txt")), "first in the list");
  addArchive(QStringLiteral("b.zip"), {entry("DM-B.unr")});
  addArchive(QStringLiteral("c.zip"), {entry("DM-C.unr")});
  setArchiveMode(QStringLiteral("Move"));
  runBatch();
  EXPECT_EQ(sourceFiles(), QStringList{"aaa-readme.txt"});
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), (QStringList{"b.zip", "c.zip"}));
  EXPECT_EQ(statisticsLines().count(QStringLiteral("aaa-readme.txt is not a zip File")), 1);
}

TEST_F(ExtractionRunTest, ANestedArchiveTwoLevelsDeepIsInstalledThenTheOuterIsMoved) {
  writeZip(path(QStringLiteral("deepest.zip")), {entry("DM-Deep.unr")});
  ZipEntry deepest{"deepest.zip", readFile(path(QStringLiteral("deepest.zip")))};
  writeZip(path(QStringLiteral("middle.zip")), {deepest, entry("middle.utx")});
  ZipEntry middle{"Inner/middle.zip", readFile(path(QStringLiteral("middle.zip")))};
  addArchive(QStringLiteral("outer.zip"), {middle, entry("DM-Outer.unr")});
  setArchiveMode(QStringLiteral("Move"));
  runBatch();

  EXPECT_EQ(filesBelow(game()),
            (QStringList{"Maps/DM-Deep.unr", "Maps/DM-Outer.unr", "Textures/middle.utx"}));
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), QStringList{"outer.zip"});
  EXPECT_TRUE(sourceFiles().isEmpty());
  EXPECT_EQ(logLines(), (QStringList{"outer.zip", "middle.zip", "deepest.zip"}));
}

TEST_F(ExtractionRunTest, AZipThatContainsItselfStopsAtTheNestingLimitAndStays) {
  // An archive whose only entry is a copy of an archive holding itself, level after level.
  writeZip(path(QStringLiteral("loop.zip")), {entry("DM-L.unr")});
  for (int level = 0; level < 10; ++level) {
    ZipEntry inner{"loop.zip", readFile(path(QStringLiteral("loop.zip")))};
    writeZip(path(QStringLiteral("loop.zip")), {inner});
  }
  QFile::rename(path(QStringLiteral("loop.zip")), QDir(source()).filePath(QStringLiteral("loop.zip")));
  win<Form1>().File1->refresh();
  setArchiveMode(QStringLiteral("Delete"));
  runBatch();
  EXPECT_EQ(sourceFiles(), QStringList{"loop.zip"});
  EXPECT_TRUE(desk->boxes().contains(QStringLiteral("error ? 321")));
  EXPECT_TRUE(QDir(game() + QStringLiteral("/Temp")).entryList(QDir::Files).isEmpty());
}

// The archive step's own outcomes: status texts, messages and what stays where.
struct StepCase {
  const char* label;
  const char* mode;
  const char* archiveFolder;  // relative to the fixture's root; "" for none; "SOURCE/" for the source folder
  bool readOnlyArchive;
  const char* message;  // with ARCHIVE for the archive folder as used
  bool archiveStays;
  const char* finalStatus;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.label; }

const StepCase kSteps[] = {
    {"move to a missing folder", "Move", "gone", false,
     "Warning ARCHIVE Does not Exit. Files not Moved Use Setup to Select valid archive folder", true,
     "Extracting p.zip"},
    {"copy to a missing folder", "Copy", "gone", false,
     "Warning ARCHIVE Does not Exit. Files not Copied Use Setup to Select valid archive folder", true,
     "Extracting p.zip"},
    {"move with no archive folder", "Move", "", false,
     "Warning  Does not Exit. Files not Moved Use Setup to Select valid archive folder", true,
     "Extracting p.zip"},
    {"delete a read-only archive", "Delete", "archive", true, "error 75 check for ead only file", true, ""},
    {"move a read-only archive", "Move", "archive", true, "error 75 check for ead only file", true, ""},
    {"move into the same folder spelt otherwise", "Move", "SOURCE/", false, "", true, "File Moved"},
    {"copy into the same folder", "Copy", "SOURCE/", false, "", true,
     "Source and Archive folder are the Same"},
    {"do nothing", "Do Nothing", "archive", false, "", true, "Extracting p.zip"},
    {"a mode in other letter case", "move", "archive", false, "", true, "Extracting p.zip"},
    {"delete", "Delete", "archive", false, "", false, "File Deleted"},
};

class ArchiveStepTest : public ExtractionRunTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ArchiveStepTest, ActsAsTheModeSaysAndReportsWhatWentWrong) {
  const StepCase& c = GetParam();
  const QString archive = addArchive(QStringLiteral("p.zip"), {entry("DM-P.unr")});
  if (c.readOnlyArchive) ::chmod(QFile::encodeName(archive).constData(), 0444);
  SessionState.ArchiveMode = QString::fromUtf8(c.mode);
  const QString folder = QString::fromUtf8(c.archiveFolder);
  SessionState.ArchiveFolder = folder.isEmpty()                     ? QString()
                               : folder == QLatin1String("SOURCE/") ? source() + "/./"
                                                                    : path(folder);
  // The status line as the step's box finds it (the box is shown on the window thread).
  desk->whileBoxIsOpen = [this] { statusAtWaits << win<Form1>().Label17->text(); };
  runBatch();

  QString expected = QString::fromUtf8(c.message);
  expected.replace(QStringLiteral("ARCHIVE"), SessionState.ArchiveFolder);
  EXPECT_EQ(desk->boxes(), expected.isEmpty() ? QStringList{} : QStringList{expected});
  EXPECT_EQ(QFileInfo::exists(archive), c.archiveStays);
  // The step's own text was shown; the line then ends on how the run ended.
  if (*c.finalStatus) {
    EXPECT_TRUE(statusTexts().contains(QString::fromUtf8(c.finalStatus)))
        << statusTexts().join('|').toStdString();
  }
  EXPECT_TRUE(win<Form1>().Label17->text().startsWith(QStringLiteral("Run ended: 1 archive(s) installed")))
      << win<Form1>().Label17->text().toStdString();
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-P.unr"});
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/p.zip")));  // never the file-system root
}

INSTANTIATE_TEST_SUITE_P(Steps, ArchiveStepTest, ::testing::ValuesIn(kSteps));

TEST_F(ExtractionRunTest, MoveToAnotherFileSystemCopiesChecksAndOnlyThenDeletes) {
  SmallDisk disk(archiveFolder(), 64 * 1024);
  if (!disk.active()) GTEST_SKIP() << disk.why().toStdString();
  const QString small = addArchive(QStringLiteral("a-small.zip"), {entry("DM-Small.unr")});
  const QByteArray smallBytes = readFile(small);
  ZipEntry noise{"DM-Noise.unr", QByteArray()};
  for (int i = 0; i < 200 * 1024; ++i) noise.data.append(static_cast<char>((i * 2654435761u) >> 13));
  noise.stored = true;
  const QString large = addArchive(QStringLiteral("b-large.zip"), {noise});
  setArchiveMode(QStringLiteral("Move"));
  runBatch();

  EXPECT_FALSE(QFileInfo::exists(small));
  EXPECT_EQ(readFile(archiveFolder() + QStringLiteral("/a-small.zip")), smallBytes);
  // The large one does not fit the archive folder: it stays, and no part of it is left there.
  EXPECT_TRUE(QFileInfo::exists(large));
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"a-small.zip"});
  EXPECT_EQ(desk->boxes(), QStringList{"error ? 61"});
}

TEST_F(ExtractionRunTest, TheArchiveStepWaitsAndShowsItsStatusInOrder) {
  addArchive(QStringLiteral("p.zip"), {entry("DM-P.unr")});
  setArchiveMode(QStringLiteral("Delete"));
  runBatch();
  // Loading cue, the Delete step's two waits, then the completion cue.
  EXPECT_EQ(desk->events, (QStringList{"wave:loading.wav:0", "wait:500", "wait:500",
                                       "wave:transfer of data is complete.wav:0"}));
  // What the user reads during each wait.
  EXPECT_EQ(statusTexts(), (QStringList{QStringLiteral("Deleting p.zip From ") + source(), "File Deleted"}));
}

}  // namespace

namespace {

// The run works on its own thread: while it waits on a box, the window answers. "View History"
// shows the statistics as they grow; nothing starts a second run, setup or a readme.
TEST_F(ExtractionRunTest, DuringARunTheWindowAnswersButStartsNothing) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Copy"));
  Form1& main = win<Form1>();
  main.show();
  bool sawRunInProgress = false;
  QList<bool> enabledDuringTheRun;
  const QList<QWidget*> startingNothing{main.Command2, main.Command12, main.Command3, main.File1};
  desk->whileBoxIsOpen = [&] {
    sawRunInProgress = InstallModule::RunInProgress();
    for (QWidget* control : startingNothing) enabledDuringTheRun << control->isEnabled();
    EXPECT_TRUE(main.Command1->isEnabled() && main.Command6->isEnabled());
    main.File1->setListIndex(0);
    main.ExtractFilesClick();
    main.File1DblClick();
    main.SetupClick();
    main.ViewHistoryClick();
  };
  runBatch();
  EXPECT_TRUE(sawRunInProgress);
  // What starts nothing during the run looks it, and comes back after.
  EXPECT_EQ(enabledDuringTheRun, (QList<bool>{false, false, false, false}));
  for (QWidget* control : startingNothing) EXPECT_TRUE(control->isEnabled());
  EXPECT_FALSE(win<Form5>().isVisible());
  EXPECT_TRUE(win<Form3>().isVisible());
  EXPECT_TRUE(
      statisticsLines().contains(QStringLiteral("dm-one.unr ----> ") + game() + QStringLiteral("/Maps")));
  // One run only: one Copy box per archive, each archive copied once.
  EXPECT_EQ(desk->boxes().size(), 2);
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), (QStringList{"pack-one.zip", "pack-two.zip"}));
  EXPECT_FALSE(InstallModule::RunInProgress());
}

// The run's cues sound on the run's thread: while each plays, the window thread is free and
// answers a click on "View History".
TEST_F(ExtractionRunTest, TheWindowAnswersWhileTheRunsCuesPlay) {
  addArchive(QStringLiteral("p.zip"), {entry("DM-P.unr")});
  setArchiveMode(QStringLiteral("Delete"));
  Form1& main = win<Form1>();
  main.show();
  const auto windowAnswers = [&main] {
    auto clicked = std::make_shared<std::promise<void>>();
    std::future<void> answer = clicked->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&main, clicked] {
          main.ViewHistoryClick();
          clicked->set_value();
        },
        Qt::QueuedConnection);
    // A window thread that plays the cue itself gets to the click only after the cue.
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  QStringList answered;
  desk->soundToActOn = QStringLiteral("loading.wav");
  desk->whileSoundPlays = [&] {
    if (windowAnswers()) answered << QStringLiteral("loading");
    desk->soundToActOn = QStringLiteral("transfer of data is complete.wav");
    desk->whileSoundPlays = [&] {
      if (windowAnswers()) answered << QStringLiteral("complete");
    };
  };
  runBatch();
  EXPECT_EQ(answered, (QStringList{"loading", "complete"}));
}

// Closing the window during a run ends the run at the next archive boundary, never inside an
// archive, and then the session ends as it always does.
TEST_F(ExtractionRunTest, ClosingTheWindowDuringARunStopsAtTheNextArchive) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Copy"));
  Form1& main = win<Form1>();
  main.show();
  desk->whileBoxIsOpen = [&] { main.close(); };  // at the first archive's Copy box
  runBatch();
  QCoreApplication::processEvents();  // the close that waited for the run
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-One.unr", "Textures/one.utx"}));
  EXPECT_EQ(QDir(archiveFolder()).entryList(QDir::Files), QStringList{"pack-one.zip"});
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(logLines().contains(QStringLiteral("Vorlund session over")));
}

}  // namespace

namespace {

// The boxes follow the run from its thread, batched: at the end each shows what the last archive
// routed into it, in the archive's order, and a box that archive left alone is empty.
TEST_F(ExtractionRunTest, TheBoxesShowTheLastArchivesEntriesAfterARunOnItsThread) {
  std::vector<ZipEntry> many;
  for (int i = 0; i < 40; ++i)
    many.push_back(entry(QStringLiteral("Pack%1.%2")
                             .arg(i, 2, 10, QLatin1Char('0'))
                             .arg(i % 2 ? "utx" : "unr")
                             .toUtf8()
                             .constData()));
  addArchive(QStringLiteral("a-many.zip"), many);
  addArchive(QStringLiteral("b-maps.zip"), {entry("DM-First.unr"), entry("DM-Last.unr")});
  win<Form1>().File1->refresh();
  Form1& main = win<Form1>();
  main.show();
  runBatch();
  QCoreApplication::processEvents();
  EXPECT_EQ(main.Text6->text(), QStringLiteral("dm-last.unr ----> ") + game() + QStringLiteral("/Maps"));
  EXPECT_EQ(main.Text7->text(), QString());  // the textures of the first archive are gone
  EXPECT_EQ(statisticsLines().filter(QStringLiteral("---->")).size(), 42);
}

}  // namespace

namespace {

// With "Skip Pauses" on, a run makes none of its fixed pauses (at each pass end, in the archive
// step, after a readme) and changes nothing else: the same boxes, cues, documents, statistics and
// log lines in the same order, the same files where they go.
class SkipPausesTest : public ExtractionRunTest, public ::testing::WithParamInterface<const char*> {
 protected:
  struct Seen {
    QStringList desktop, statistics, log, files;
  };
  Seen runWithPauses(bool skip) {
    for (const QString& folder : {source(), game(), net1(), archiveFolder()}) {
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
    }
    QDir().mkpath(game() + QStringLiteral("/System"));
    QDir().mkpath(net1() + QStringLiteral("/System"));
    QFile::remove(path(QStringLiteral("UT_history.log")));
    win<Form3>().List1->clear();
    addTwoPacksAndNotes();
    addArchive(QStringLiteral("pack-read.zip"), {entry("DM-Read.unr"), entry("ReadMe.txt")});
    setArchiveMode(QString::fromUtf8(GetParam()));
    useNetworkFolders({net1()}, true);
    SessionState.ViewText = -1;
    win<Form5>().Check7->setChecked(skip);
    desk->events.clear();
    runBatch();
    QStringList files = filesBelow(game()) + filesBelow(net1()) + filesBelow(archiveFolder());
    return {desk->events, statisticsLines(), logLines(), files};
  }
};

TEST_P(SkipPausesTest, LeavesOutThePausesAndNothingElse) {
  const Seen paced = runWithPauses(false);
  const Seen skipped = runWithPauses(true);
  QStringList pacedWithoutPauses;
  for (const QString& event : paced.desktop)
    if (!event.startsWith(QStringLiteral("wait:"))) pacedWithoutPauses << event;
  ASSERT_NE(pacedWithoutPauses.size(), paced.desktop.size());  // the paced run did pause
  // Documents are opened from a folder of their own each time: compare what is opened.
  const auto opened = [](QStringList events) {
    for (QString& event : events) event = event.section(QLatin1Char('|'), 0, 0);
    return events;
  };
  EXPECT_EQ(opened(skipped.desktop), opened(pacedWithoutPauses));
  EXPECT_EQ(skipped.statistics, paced.statistics);
  EXPECT_EQ(skipped.log, paced.log);
  EXPECT_EQ(skipped.files, paced.files);
}

INSTANTIATE_TEST_SUITE_P(Modes, SkipPausesTest, ::testing::Values("Move", "Copy", "Delete", "Do Nothing"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return QString::fromUtf8(info.param).remove(QLatin1Char(' ')).toStdString();
                         });

}  // namespace

namespace {

// A run of several files shows "k of N files" (its archives) at the right end of the status line and a bar
// for the whole run while it goes; once it has ended, both go and the status line has its width back.
TEST_F(ExtractionRunTest, ARunOfSeveralFilesShowsHowFarItIs) {
  addTwoPacksAndNotes();
  setArchiveMode(QStringLiteral("Do Nothing"));
  useNetworkFolders({net1()}, true);
  Form1& main = win<Form1>();
  main.show();
  const int statusWidth = main.Label17->width();
  QStringList atWaits;
  desk->whileWaiting = [&] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          atWaits << QStringLiteral("%1|%2|%3")
                         .arg(main.Label24->isVisible() ? main.Label24->text() : QStringLiteral("-"))
                         .arg(main.progressBar->isVisible() ? main.progressBar->value() : -1)
                         .arg(main.Label17->width() < statusWidth ? QStringLiteral("narrow")
                                                                  : QStringLiteral("whole"));
        },
        Qt::BlockingQueuedConnection);
  };
  runBatch();
  // The count says the two archives, each once, done with when the last pass has come to them; the
  // bar goes over the 6 visits (3 files, 2 passes). The first pass's end: half the bar, no archive
  // done with yet; the last pause is the step of the second pass's last file (notes.txt,
  // pack-one.zip, pack-two.zip), before it is done with.
  ASSERT_FALSE(atWaits.isEmpty());
  EXPECT_EQ(atWaits.first(), QStringLiteral("0 of 2 files|500|narrow"));
  EXPECT_EQ(atWaits.last(), QStringLiteral("1 of 2 files|833|narrow"));
  EXPECT_FALSE(main.Label24->isVisible());
  EXPECT_FALSE(main.progressBar->isVisible());
  EXPECT_EQ(main.Label17->width(), statusWidth);
}

}  // namespace

namespace {

// A status text too long for the line beside the run's count ("Moving X to FOLDER" with a deep
// folder) keeps its beginning and its end in sight, and its whole text.
TEST_F(ExtractionRunTest, ALongStatusKeepsItsBeginningAndEnd) {
  Form1& main = win<Form1>();
  main.show();
  main.showRunProgress(1, 3, 0.3);
  const QString text = QStringLiteral("Moving pack-one.zip to ") + QStringLiteral("/srv/ut/").repeated(20) +
                       QStringLiteral("Installed");
  main.Label17->setText(text);
  const QString shown = main.Label17->shownText();
  EXPECT_NE(shown, text);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Moving pack-one.zip"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("Installed"))) << shown.toStdString();
  EXPECT_LE(main.fontMetrics().horizontalAdvance(shown), main.Label17->contentsRect().width());
  EXPECT_EQ(main.Label17->text(), text);
  main.Label17->setText(QStringLiteral("Ready"));
  EXPECT_EQ(main.Label17->shownText(), QStringLiteral("Ready"));
}

}  // namespace
