#include "engine/install/install_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "engine/files/folder_lock.h"
#include "engine/install/run_observer.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "support/zip_builder.h"

namespace {

using InstallRunTest = RunFolderTest;

// What the user sees and hears keeps its order: the archive's status, cue and boxes, its totals,
// then the archive step's texts and waits, and the completion cue at the very end.
TEST_F(InstallRunTest, ADeleteRunReportsEachStepInOrder) {
  writeZip(path(QStringLiteral("source/p.zip")), {entry("DM-P.unr")});
  RecordingObserver observer;
  InstallRun run(settings(ArchiveMode::Delete), SessionTotals{}, observer);
  run.run();
  const QString maps = path(QStringLiteral("game/Maps"));
  EXPECT_EQ(observer.events, (QStringList{
                                 "stage:local started",
                                 "status:Extracting p.zip",
                                 "cue:loading",
                                 "clear boxes",
                                 "box0:dm-p.unr ----> " + maps,
                                 "line:dm-p.unr ----> " + maps,
                                 "totals:1 files, 1 maps",
                                 "status:Deleting p.zip From " + path(QStringLiteral("source")),
                                 "wait:500",
                                 "status:File Deleted",
                                 "source changed",
                                 "wait:500",
                                 "cue:complete",
                                 "stage:local finished",
                             }));
  EXPECT_FALSE(QDir(path(QStringLiteral("source"))).exists(QStringLiteral("p.zip")));
  EXPECT_TRUE(QDir(maps).exists(QStringLiteral("DM-P.unr")));
}

// An archive that fails in the network folder stays in the source although the local pass
// installed it: nothing is moved that not every destination received whole.
TEST_F(InstallRunTest, AnArchiveThatFailedInOneDestinationGetsNoArchiveStep) {
  writeZip(path(QStringLiteral("source/p.zip")), {entry("DM-P.unr")});
  RunSettings s = settings(ArchiveMode::Move);
  s.installNetwork = true;
  s.networkFolders = {path(QStringLiteral("gone"))};
  RecordingObserver observer;
  InstallRun run(s, SessionTotals{}, observer);
  run.run();
  EXPECT_TRUE(QDir(path(QStringLiteral("source"))).exists(QStringLiteral("p.zip")));
  EXPECT_TRUE(observer.events.contains(
      QStringLiteral("line:p.zip was left in the source folder: it was not installed in every destination")));
  EXPECT_TRUE(QDir(path(QStringLiteral("archive"))).entryList(QDir::Files).isEmpty());
}

}  // namespace

namespace {

// One run per source folder: while another program holds the folder, a run says so and touches
// nothing; once the holder is gone (its lock let go, as when it dies) the next run goes ahead.
TEST_F(InstallRunTest, ASecondRunOnAFolderInUseStartsNothing) {
  writeZip(path(QStringLiteral("source/p.zip")), {entry("DM-P.unr")});
  auto holder = std::make_unique<FolderLock>(path(QStringLiteral("source")));
  ASSERT_TRUE(holder->held());

  RecordingObserver refused;
  InstallRun(settings(ArchiveMode::Move), SessionTotals{}, refused).run();
  EXPECT_EQ(refused.events, QStringList{"message:Another Vorlund run is using this folder"});
  EXPECT_TRUE(QDir(path(QStringLiteral("game/Maps"))).isEmpty());

  holder.reset();
  RecordingObserver allowed;
  InstallRun(settings(ArchiveMode::Move), SessionTotals{}, allowed).run();
  EXPECT_TRUE(QDir(path(QStringLiteral("game/Maps"))).exists(QStringLiteral("DM-P.unr")));
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace

namespace {

// A destination is used only while it is a game folder. An empty mount point (the share is not
// mounted) gets nothing, not even a Maps folder; a share that goes away between two archives gets
// nothing more; either way, archives it did not receive stay in the source folder.
TEST_F(InstallRunTest, ADestinationThatIsNotAGameFolderGetsNothingAndItsArchivesStay) {
  struct Case {
    const char* label;
    bool shareMountedAtStart;
    QStringList movedToArchive;
    const char* why;
  };
  const Case cases[] = {
      {"an empty mount point", false, {}, " is not an Unreal Tournament folder"},
      {"a share gone after the first archive",
       true,
       {"a.zip"},
       " is no longer the folder the run started with (unmounted?)"},
  };
  for (const Case& c : cases) {
    QTemporaryDir place;
    const QDir base(place.path());
    for (const char* folder : {"source", "game/Maps", "share", "archive"}) ASSERT_TRUE(base.mkpath(folder));
    const QString share = base.filePath(QStringLiteral("share"));
    if (c.shareMountedAtStart) {
      ASSERT_TRUE(base.mkpath(QStringLiteral("share/Maps")));
    }
    writeZip(base.filePath(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
    writeZip(base.filePath(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});

    RunSettings s;
    s.listFolder = s.sourceFolder = s.shownSource = base.filePath(QStringLiteral("source"));
    s.installLocal = s.installNetwork = true;
    s.localFolder = base.filePath(QStringLiteral("game"));
    s.networkFolders = {share};
    s.mode = ArchiveMode::Move;
    s.archiveFolder = base.filePath(QStringLiteral("archive"));
    ActingObserver observer;
    observer.act = [&](const QString& archive, const QString& destination) {
      // The share is unmounted: its mount point stays behind, empty.
      if (destination == share && archive.endsWith(QLatin1String("a.zip"))) {
        QDir(share).removeRecursively();
        QDir().mkpath(share);
      }
    };
    InstallRun(s, SessionTotals{}, observer).run();

    EXPECT_EQ(QDir(base.filePath(QStringLiteral("archive"))).entryList(QDir::Files), c.movedToArchive)
        << c.label;
    EXPECT_TRUE(QDir(share).isEmpty())
        << c.label << ": something was made in a folder that is no game folder";
    EXPECT_TRUE(QFile::exists(base.filePath(QStringLiteral("source/b.zip")))) << c.label;
    // Named once, with why, not a bare number per archive.
    const QStringList messages = observer.events.filter(QStringLiteral("message:"));
    ASSERT_EQ(messages.size(), 1) << c.label << messages.join('|').toStdString();
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("message:The network folder ") + share +
                                            QLatin1String(c.why)))
        << messages.first().toStdString();
  }
}

}  // namespace

namespace {

// What a source folder holds besides archives does not stop a run: a symlink to nothing and a FIFO
// are each named once (in the first pass), and every archive is installed in every destination.
TEST_F(InstallRunTest, EntriesOfTheSourceThatAreNoArchivesToOpenAreNamedOnceAndPassedOver) {
  writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
  writeZip(path(QStringLiteral("source/c.zip")), {entry("DM-C.unr")});
  const QByteArray source = QFile::encodeName(path(QStringLiteral("source")));
  ASSERT_EQ(::symlink("/nowhere/at/all.zip", (source + "/b-dangling.zip").constData()), 0);
  ASSERT_EQ(::mkfifo((source + "/feed.zip").constData(), 0600), 0);
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Delete, true), SessionTotals{}, observer).run();
  EXPECT_EQ(QDir(game() + QStringLiteral("/Maps")).entryList(QDir::Files),
            (QStringList{"DM-A.unr", "DM-C.unr"}));
  EXPECT_EQ(QDir(net() + QStringLiteral("/Maps")).entryList(QDir::Files),
            (QStringList{"DM-A.unr", "DM-C.unr"}));
  EXPECT_EQ(observer.events.filter(QStringLiteral(" skipped: ")),
            (QStringList{"line:b-dangling.zip skipped: a symbolic link to nothing",
                         "line:feed.zip skipped: a FIFO, not a file"}));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("source/a.zip"))));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("source/c.zip"))));
}

}  // namespace

namespace {

// Counts what a run says of how far it is.
class ProgressObserver : public RecordingObserver {
 public:
  QStringList counts;
  void runProgress(const RunCount& c) override {
    counts << QStringLiteral("%1/%2 %3/%4").arg(c.visited).arg(c.visits).arg(c.archivesDone).arg(c.archives);
  }
};

// The run counts every file its passes visit, archive or not, from 0 to the end: as each pass
// begins, and as each file is done with. Beside that, the archives, each once: done with when the
// last pass has come to them. A Move run's last pass, which takes the head of the list as archives
// leave it, counts the same.
TEST_F(InstallRunTest, TheRunCountsTheFilesItsPassesVisit) {
  struct Case {
    const char* name;
    ArchiveMode mode;
    bool network;
    QStringList counts;
  };
  const Case cases[] = {
      {"local only", ArchiveMode::DoNothing, false, {"0/3 0/2", "1/3 1/2", "2/3 2/2", "3/3 2/2"}},
      {"local and network",
       ArchiveMode::DoNothing,
       true,
       {"0/6 0/2", "1/6 0/2", "2/6 0/2", "3/6 0/2", "3/6 0/2", "4/6 1/2", "5/6 2/2", "6/6 2/2"}},
      {"a Move run's last pass, from the head of the list",
       ArchiveMode::Move,
       true,
       {"0/6 0/2", "1/6 0/2", "2/6 0/2", "3/6 0/2", "3/6 0/2", "4/6 1/2", "5/6 2/2", "6/6 2/2"}},
  };
  for (const Case& c : cases) {
    for (const char* folder : {"source", "game", "net", "archive"}) {
      QDir(path(QString::fromUtf8(folder))).removeRecursively();
      QDir().mkpath(path(QString::fromUtf8(folder)));
    }
    QDir().mkpath(game() + QStringLiteral("/Maps"));
    QDir().mkpath(net() + QStringLiteral("/Maps"));
    writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
    writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
    QFile notes(path(QStringLiteral("source/notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ProgressObserver observer;
    InstallRun run(settings(c.mode, c.network), SessionTotals{}, observer);
    run.run();
    EXPECT_EQ(observer.counts, c.counts) << c.name;
  }
}

}  // namespace
