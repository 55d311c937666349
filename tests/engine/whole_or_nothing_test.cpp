// An archive goes into a destination whole or not at all: what it replaces is kept and can be put
// back, names follow the letter case already there, and the run says only what it did.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "engine/install/backup_journal.h"
#include "engine/install/install_run.h"
#include "engine/install/install_transaction.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"
#include "support/zip_crafting.h"

namespace {

// Every file and folder below a folder, with each file's permissions and bytes: what "exactly as
// before" is compared by.
using Snapshot = QMap<QString, QByteArray>;

Snapshot snapshot(const QString& folder) {
  Snapshot entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString entry = it.next();
    const QFileInfo info(entry);
    const QByteArray mode = QByteArray::number(static_cast<int>(info.permissions()), 16);
    entries.insert(
        QDir(folder).relativeFilePath(entry),
        info.isDir() ? QByteArray("folder ") + mode : QByteArray("file ") + mode + ' ' + readFile(entry));
  }
  return entries;
}

ZipEntry file(const char* name, const QByteArray& data) { return {name, data}; }

QString hostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return QString::fromLocal8Bit(name);
}

// The number of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class WholeOrNothingTest : public RunFolderTest {
 protected:
  QStringList logLines() const {
    return QString::fromLocal8Bit(readFile(path(QStringLiteral("work/UT_history.log"))))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  QStringList lines(const RecordingObserver& observer) const {
    QStringList found;
    for (const QString& event : observer.events)
      if (event.startsWith(QStringLiteral("line:"))) found << event.mid(5);
    return found;
  }
};

// A failure anywhere in an archive leaves that destination byte for byte as it was: the file the
// archive would have replaced is untouched, nothing new (not even a folder) remains, no staged
// file is left. A destination that did take the archive keeps it, and the archive stays.
TEST_F(WholeOrNothingTest, AFailedArchiveLeavesItsDestinationExactlyAsItWas) {
  struct Case {
    const char* label;
    bool damagedSecondEntry;  // otherwise the network folder has a file where Textures would go
    bool localTakesIt;
  };
  const Case cases[] = {
      {"a damaged second entry", true, false},
      {"a network folder that refuses a file", false, true},
  };
  for (const Case& c : cases) {
    QTemporaryDir place;
    const QDir base(place.path());
    for (const char* folder : {"source", "game/Maps", "net/Maps", "archive"})
      ASSERT_TRUE(base.mkpath(folder));
    const QString game = base.filePath(QStringLiteral("game")), net = base.filePath(QStringLiteral("net"));
    writeFile(game + "/Maps/DM-Old.unr", "the game's own map");
    writeFile(net + "/Maps/DM-Old.unr", "the server's own map");
    if (!c.damagedSecondEntry) writeFile(net + "/Textures", "a file, not a folder");
    const QString archive = base.filePath(QStringLiteral("source/p.zip"));
    writeZip(archive,
             {file("DM-Old.unr", "new map"), file("Pack.utx", "textures"), file("DM-New.unr", "more")});
    if (c.damagedSecondEntry) ZipCrafting::setCrc(archive, 1, 0xDEADBEEF);
    const Snapshot gameBefore = snapshot(game), netBefore = snapshot(net);

    RunSettings s = settings(ArchiveMode::Move, true);
    s.listFolder = s.sourceFolder = s.shownSource = base.filePath(QStringLiteral("source"));
    s.localFolder = game;
    s.networkFolders = {net};
    s.archiveFolder = base.filePath(QStringLiteral("archive"));
    RecordingObserver observer;
    InstallRun run(s, SessionTotals{}, observer);
    run.run();

    EXPECT_EQ(snapshot(net), netBefore) << c.label;
    if (c.localTakesIt) {
      EXPECT_EQ(readFile(game + "/Maps/DM-Old.unr"), QByteArray("new map")) << c.label;
      EXPECT_EQ(readFile(game + "/Textures/Pack.utx"), QByteArray("textures")) << c.label;
    } else {
      EXPECT_EQ(snapshot(game), gameBefore) << c.label;
      EXPECT_EQ(run.totals().maps, 0) << c.label;
      EXPECT_FALSE(lines(observer).join('|').contains(QStringLiteral("---->"))) << c.label;
    }
    EXPECT_TRUE(QFile::exists(archive)) << c.label;
    EXPECT_TRUE(QDir(s.archiveFolder).isEmpty()) << c.label;
    // Once in each destination that refused it.
    EXPECT_EQ(lines(observer).filter(QStringLiteral("p.zip could not be installed: ")).size(),
              c.localTakesIt ? 1 : 2)
        << c.label << ": " << lines(observer).join('|').toStdString();
  }
}

// An archive inside an archive belongs to its outer archive: when the inner one is damaged, the
// outer archive's own files do not appear either, and no inner archive is left in Temp.
TEST_F(WholeOrNothingTest, ADamagedInnerArchiveTakesItsOuterArchiveBack) {
  const QString inner = path(QStringLiteral("work/inner.zip"));
  writeZip(inner, {file("DM-Inner.unr", "inner map")});
  ZipCrafting::setCrc(inner, 0, 0x12345678);
  writeZip(path(QStringLiteral("source/outer.zip")),
           {file("DM-Outer.unr", "outer map"), {"inner.zip", readFile(inner)}});
  const Snapshot before = snapshot(game());
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, observer).run();
  EXPECT_EQ(snapshot(game()), before);
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("source/outer.zip"))));
}

// Names as on the system the archives come from: letter case and Unicode composition do not
// separate two names. The existing file or folder is replaced or used under its own name; new
// names are written composed; two entries of one archive for one file give the later one.
TEST_F(WholeOrNothingTest, LetterCaseAndCompositionFollowTheNamesAlreadyThere) {
  const QString composed = QStringLiteral("DM-Caf\u00e9.unr");
  const QByteArray decomposed = QStringLiteral("DM-Cafe\u0301.unr").toUtf8();
  struct Case {
    const char* label;
    QStringList existing;  // files below the game folder beforehand
    std::vector<ZipEntry> entries;
    QStringList expected;            // files below the game folder afterwards
    const char* replaced = nullptr;  // the one that holds "new" (the first expected if none)
  };
  const Case cases[] = {
      {"a file in another letter case", {"Maps/DM-Case.unr"}, {{"dm-case.UNR", "new"}}, {"Maps/DM-Case.unr"}},
      {"a folder in another letter case",
       {"maps/DM-Other.unr"},
       {{"DM-A.unr", "new"}},
       {"maps/DM-A.unr", "maps/DM-Other.unr"}},
      {"a decomposed name over a composed one",
       {"Maps/" + composed},
       {{decomposed, "new"}},
       {"Maps/" + composed}},
      {"a new decomposed name", {}, {{decomposed, "new"}}, {"Maps/" + composed}},
      {"two entries for one file",
       {},
       {{"a/DM-Two.unr", "old"}, {"b/dm-two.unr", "new"}},
       {"Maps/dm-two.unr"}},
      // Two files the folder has already for one name: the one named as the name is looked up wins,
      // else the later by name, whatever order the folder lists them in.
      {"twins, one of them the plain name",
       {"Maps/DM-Twin.unr", "Maps/dm-twin.unr"},
       {{"DM-TWIN.unr", "new"}},
       {"Maps/DM-Twin.unr", "Maps/dm-twin.unr"},
       "Maps/dm-twin.unr"},
      {"twins, neither the plain name",
       {"Maps/Dm-Twin.unr", "Maps/DM-Twin.unr"},
       {{"dm-twin.unr", "new"}},
       {"Maps/DM-Twin.unr", "Maps/Dm-Twin.unr"},
       "Maps/Dm-Twin.unr"},
  };
  for (const Case& c : cases) {
    QTemporaryDir place;
    const QString destination = place.filePath(QStringLiteral("game"));
    ASSERT_TRUE(QDir().mkpath(destination + "/System"));
    for (const QString& existing : c.existing) {
      QDir().mkpath(QFileInfo(destination + '/' + existing).path());
      writeFile(destination + '/' + existing, "old");
    }
    writeZip(place.filePath(QStringLiteral("p.zip")), c.entries);
    RunSettings s = settings(ArchiveMode::DoNothing, false);
    s.localFolder = destination;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer)
        .installArchive(place.filePath(QStringLiteral("p.zip")), destination, false);

    QStringList files;
    const Snapshot after = snapshot(destination);
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry)
      if (entry.value().startsWith("file ") && !entry.key().startsWith(QStringLiteral("Vorlund-Backup/")))
        files << entry.key();
    EXPECT_EQ(files, c.expected) << c.label;
    const QString replaced = c.replaced ? QString::fromUtf8(c.replaced) : c.expected.first();
    for (const QString& file : files)
      EXPECT_EQ(readFile(destination + '/' + file), QByteArray(file == replaced ? "new" : "old"))
          << c.label << ": " << file.toStdString();
  }
}

// Lines, counters, the pass summary and the history log count what went in: an archive that
// failed adds its failure line and nothing else.
TEST_F(WholeOrNothingTest, OnlyWhatWasInstalledIsCountedAndLogged) {
  writeZip(path(QStringLiteral("source/good.zip")), {file("DM-Good.unr", "good")});
  const QString bad = path(QStringLiteral("source/bad.zip"));
  writeZip(bad, {file("DM-Bad1.unr", "one"), file("DM-Bad2.unr", "two"), file("Bad.u", "three")});
  ZipCrafting::setCrc(bad, 1, 0xDEADBEEF);
  RecordingObserver observer;
  InstallRun run(settings(ArchiveMode::DoNothing, true), SessionTotals{}, observer);
  run.run();

  EXPECT_EQ(run.totals().maps, 2);  // DM-Good, once per destination
  EXPECT_EQ(run.totals().system, 0);
  EXPECT_TRUE(lines(observer).filter(QStringLiteral("dm-bad")).isEmpty())
      << lines(observer).join('|').toStdString();
  EXPECT_EQ(lines(observer).filter(QStringLiteral("bad.zip could not be installed: ")).size(), 2);
  EXPECT_TRUE(
      logLines().contains(QStringLiteral("1 Files were installed from ") + path("source") + " To " + game()));
  EXPECT_FALSE(logLines().contains(QStringLiteral("bad.zip")));
  EXPECT_EQ(logLines().count(QStringLiteral("good.zip")), 2);
}

// Move mode with a source the archive cannot leave: nothing is copied to the archive folder, the
// archive stays, and the log names it bare, as every archive line is (the cause is in the box).
TEST_F(WholeOrNothingTest, AnArchiveThatCannotLeaveItsSourceIsNeitherCopiedNorLoggedAsMoved) {
  writeZip(path(QStringLiteral("source/p.zip")), {entry("DM-P.unr")});
  const ReadOnlyFolder readOnly(path(QStringLiteral("source")));
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Move, false), SessionTotals{}, observer).run();
  EXPECT_TRUE(QDir(path(QStringLiteral("archive"))).isEmpty());
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("source/p.zip"))));
  EXPECT_TRUE(observer.events.contains(QStringLiteral("message:error 75 check for ead only file")));
  const QStringList log = logLines();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.last(), QStringLiteral("p.zip"));
}

// What an install replaces is kept in the run's backup with a journal, and undoing the run puts
// the destination back byte for byte, its ledger of add-ons too. A run that only adds files keeps
// a journal of them (and no file).
TEST_F(WholeOrNothingTest, ReplacedFilesAreKeptAndTheRunCanBeUndone) {
  writeZip(path(QStringLiteral("source/first.zip")), {file("DM-Fresh.unr", "fresh")});
  RecordingObserver first;
  InstallRun(settings(ArchiveMode::DoNothing, false), SessionTotals{}, first).run();
  const QStringList firstRuns =
      QDir(BackupJournal::backupFolderOf(game())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(firstRuns.size(), 1);
  EXPECT_EQ(QString::fromUtf8(
                readFile(BackupJournal::backupFolderOf(game()) + '/' + firstRuns.first() + "/journal.txt"))
                .section('\t', 0, 0),
            QStringLiteral("added Maps/DM-Fresh.unr"));

  ASSERT_TRUE(QDir().mkpath(game() + "/System"));
  writeFile(game() + "/System/Core.u", "the game's own Core");
  QFile::setPermissions(game() + "/System/Core.u", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  QFile::remove(path(QStringLiteral("source/first.zip")));
  const Snapshot before = snapshot(game());
  writeZip(
      path(QStringLiteral("source/second.zip")),
      {file("Core.u", "an add-on's Core"), file("DM-Fresh.unr", "newer"), file("DM-Added.unr", "added")});
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::DoNothing, false), SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/System/Core.u"), QByteArray("an add-on's Core"));

  const QStringList runs =
      QDir(BackupJournal::backupFolderOf(game())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(runs.size(), 2);
  const QString kept = BackupJournal::backupFolderOf(game()) + '/' + runs.last();
  EXPECT_EQ(readFile(kept + "/System/Core.u"), QByteArray("the game's own Core"));
  QStringList journal = QString::fromUtf8(readFile(kept + "/journal.txt")).split('\n', Qt::SkipEmptyParts);
  // Each line names the file the run left there after a tab; the paths are what is compared here.
  for (QString& line : journal) {
    EXPECT_EQ(line.count('\t'), 1) << line.toStdString();
    line = line.section('\t', 0, 0);
  }
  journal.sort();
  EXPECT_EQ(journal,
            (QStringList{"added Maps/DM-Added.unr", "replaced Maps/DM-Fresh.unr", "replaced System/Core.u"}));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.removed, 1);
  EXPECT_EQ(undone.restored, 2);
  EXPECT_EQ(snapshot(game()), before);
  // Then the first run: nothing of the program's is left.
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.removed, 1);
  EXPECT_FALSE(QFileInfo::exists(BackupJournal::backupFolderOf(game())));
  EXPECT_FALSE(BackupJournal::undoNewest(game(), undone));
}

// Only the newest runs' backups are kept, and a journal naming paths outside its destination
// (the folder may be a share others write to) moves nothing there.
TEST_F(WholeOrNothingTest, BackupsKeepTheNewestRunsAndStayInsideTheirDestination) {
  for (int run = 1; run <= BackupJournal::kRunsKept + 2; ++run) {
    BackupJournal journal(game(), QStringLiteral("2026-01-%1_12-00-00").arg(run, 2, 10, QLatin1Char('0')));
    std::vector<BackupJournal::Step> steps{
        {QStringLiteral("Maps/DM-%1.unr").arg(run), BackupJournal::Change::Replaced, {}}};
    journal.record(steps);
  }
  const QStringList runs =
      QDir(BackupJournal::backupFolderOf(game())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  EXPECT_EQ(runs.size(), BackupJournal::kRunsKept);
  EXPECT_EQ(runs.first(), QStringLiteral("2026-01-03_12-00-00"));

  writeFile(path(QStringLiteral("outside.txt")), "keep me");
  writeFile(BackupJournal::backupFolderOf(game()) + "/2026-01-12_12-00-00/journal.txt",
            "added ../../outside.txt\nadded " + path(QStringLiteral("outside.txt")).toUtf8() + "\n" +
                QByteArray("added ..\0/x\n", 12));
  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.removed, 0);
  EXPECT_EQ(undone.notUndone.size(), 3);
  EXPECT_EQ(readFile(path(QStringLiteral("outside.txt"))), QByteArray("keep me"));
  EXPECT_TRUE(QFileInfo::exists(BackupJournal::backupFolderOf(game()) + "/2026-01-12_12-00-00"));
}

// A run killed after staging its files and before the final step shows none of them; the next
// run into that destination removes what it staged, and only that.
TEST_F(WholeOrNothingTest, ARunKilledBeforeItsFinalStepLeavesNothingVisibleAndIsCleanedUpNext) {
  writeFile(game() + "/Maps/DM-Old.unr", "old");
  writeFile(game() + "/Maps/.hidden-by-the-user", "mine");
  writeZip(path(QStringLiteral("source/p.zip")), {file("DM-Old.unr", "new"), file("DM-New.unr", "new")});

  const pid_t child = ::fork();
  if (child == 0) {
    struct KillAtTheEnd : RecordingObserver {
      void progress(uint64_t done, uint64_t total) override {
        if (total > 0 && done == total) ::kill(::getpid(), SIGKILL);
      }
    } observer;
    InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, observer).run();
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(readFile(game() + "/Maps/DM-Old.unr"), QByteArray("old"));
  EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-New.unr"));
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("source/p.zip"))));

  // Beside the killed run's files: a live run's (this process), another computer's recent and
  // old ones, an ended run's inner-archive folder.
  const QString host = hostName();
  const QString live = QStringLiteral(".vorlund-staged.%1.%2.1").arg(host).arg(::getpid());
  writeFile(game() + "/Maps/" + live, "busy");
  writeFile(game() + "/Maps/.vorlund-staged.elsewhere.42.1", "busy elsewhere");
  const QString stale = game() + "/Maps/.vorlund-staged.elsewhere.43.1";
  writeFile(stale, "forgotten elsewhere");
  QFile staleFile(stale);
  ASSERT_TRUE(staleFile.open(QIODevice::ReadWrite));
  staleFile.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
  staleFile.close();
  const QString inner = game() + QStringLiteral("/Temp/.vorlund-inner.%1.%2.7").arg(host).arg(endedProcess());
  QDir().mkpath(inner);
  writeFile(inner + "/in.zip", "inner");

  InstallTransaction::removeLeftovers(game());
  QStringList left = QDir(game() + "/Maps").entryList(QDir::Files | QDir::Hidden);
  QStringList expected{".hidden-by-the-user", live, ".vorlund-staged.elsewhere.42.1", "DM-Old.unr"};
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
  EXPECT_FALSE(QFileInfo::exists(inner));

  QFile::remove(game() + "/Maps/" + live);
  RecordingObserver next;
  InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, next).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-Old.unr"), QByteArray("new"));
  EXPECT_EQ(readFile(game() + "/Maps/DM-New.unr"), QByteArray("new"));
}

}  // namespace

namespace {

// Leftovers are found wherever a run writes: at the game folder's root, folders down as a umod
// package names them, and in a backup's run folder (the journal's temporary file).
TEST_F(WholeOrNothingTest, LeftoversAreRemovedAtAnyDepthAndInTheBackups) {
  const QString owner = hostName() + QStringLiteral(".%1").arg(endedProcess());
  const QStringList leftovers{".vorlund-staged." + owner + ".1", "Help/Docs/.vorlund-staged." + owner + ".2",
                              "Vorlund-Backup/2026-12-13_12-00-00/.vorlund-tmp." + owner + ".3"};
  const QStringList kept{"Help/Docs/.vorlund-notes-of-the-user", "Help/Docs/Guide.txt",
                         "Vorlund-Backup/2026-12-13_12-00-00/journal.txt"};
  for (const QString& file : leftovers + kept) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(game() + '/' + file).path()));
    writeFile(game() + '/' + file, "x");
  }
  EXPECT_EQ(InstallTransaction::removeLeftovers(game()), 3);
  for (const QString& file : leftovers)
    EXPECT_FALSE(QFileInfo::exists(game() + '/' + file)) << file.toStdString();
  for (const QString& file : kept) EXPECT_TRUE(QFileInfo::exists(game() + '/' + file)) << file.toStdString();
}

// The network passes copy what the local pass decompressed and checked, while it is unchanged; a
// local file changed since is decompressed again. Shown by damaging the archive's copy of one entry
// after the local pass: only a pass that decompresses it again would notice.
TEST_F(WholeOrNothingTest, NetworkPassesCopyUnchangedLocalFilesInsteadOfDecompressingAgain) {
  const QByteArray a(4096, 'A'), b(4096, 'B');
  const QString archive = path(QStringLiteral("source/p.zip"));
  writeZip(archive, {{"DM-A.unr", a, true}, {"DM-B.unr", b, true}});
  ActingObserver observer;
  observer.act = [&](const QString&, const QString& destination) {
    if (destination != game()) return;
    // DM-A's stored bytes are now wrong, though the archive looks the file it was (its time kept):
    // only a copy of the local file can bring the right bytes.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &before), 0);
    patchFile(archive, QByteArray(64, 'A'), QByteArray(64, 'X'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(archive).constData(), times, 0), 0);
    writeFile(game() + "/Maps/DM-B.unr", QByteArray(4096, 'C'));  // the local DM-B changed
  };
  InstallRun run(settings(ArchiveMode::DoNothing, true), SessionTotals{}, observer);
  run.run();
  EXPECT_EQ(readFile(net() + "/Maps/DM-A.unr"), a);  // copied from the local pass
  EXPECT_EQ(readFile(net() + "/Maps/DM-B.unr"), b);  // decompressed again
  EXPECT_FALSE(observer.events.join('|').contains(QStringLiteral("could not be installed")))
      << observer.events.join('|').toStdString();
}

}  // namespace

namespace {

// An archive replaced between the passes by another of the same name (a newer download saved
// over it) is not the file the client got: the server does not get the newer one, and the newer
// archive stays in the source folder, named, for a run of its own.
TEST_F(WholeOrNothingTest, AnArchiveReplacedBetweenPassesStaysAndTheServerGetsNoOtherVersion) {
  const QString archive = path(QStringLiteral("source/p.zip"));
  writeZip(archive, {{"DM-A.unr", QByteArray(4096, 'A'), true}});
  ActingObserver observer;
  observer.act = [&](const QString&, const QString& destination) {
    if (destination != game()) return;
    writeZip(path(QStringLiteral("source/p.zip.part")), {{"DM-A.unr", QByteArray(4096, 'N'), true}});
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("source/p.zip.part"))).constData(),
                       QFile::encodeName(archive).constData()),
              0);
  };
  InstallRun(settings(ArchiveMode::Delete, true), SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-A.unr"), QByteArray(4096, 'A'));
  EXPECT_FALSE(QFileInfo::exists(net() + "/Maps/DM-A.unr"));
  ASSERT_TRUE(QFileInfo::exists(archive));
  EXPECT_TRUE(observer.events.contains(
      QStringLiteral("line:p.zip changed during the run; it stays in the source folder")))
      << observer.events.join('|').toStdString();
}

}  // namespace

// A run lists the names of each folder once; a file named there beside it afterwards (by the user,
// or by another run) is replaced only as what it is: kept in the backup, and undo puts it back.
TEST_F(WholeOrNothingTest, AFileNamedBesideTheRunIsReplacedOnlyWithABackup) {
  writeZip(path(QStringLiteral("source/a.zip")), {file("DM-A.unr", "a")});
  writeZip(path(QStringLiteral("source/b.zip")), {file("DM-B.unr", "b")});
  ActingObserver observer;
  observer.act = [this](const QString& archive, const QString&) {
    if (archive.endsWith(QStringLiteral("a.zip"))) writeFile(game() + "/Maps/DM-B.unr", "the user's B");
  };
  InstallRun(settings(ArchiveMode::Delete), SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-B.unr"), QByteArray("b"));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('\n').toStdString();
  EXPECT_EQ(readFile(game() + "/Maps/DM-B.unr"), QByteArray("the user's B"));
  EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-A.unr"));
}
