// Backups and undo under a hostile world: two runs in the same second each keep their own
// originals, a backup folder holding symlinks or special files is refused whole, and undo keeps a
// backup it could not put back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "engine/install/backup_journal.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/archive_builders.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"

namespace {

class BackupUndoTest : public RunFolderTest {
 protected:
  QString backups() const { return BackupJournal::backupFolderOf(game()); }
  // One run of Delete mode over the source folder into the game folder.
  void install() {
    RecordingObserver observer;
    InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, observer).run();
  }
  QStringList runs() const {
    return QDir(backups()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
};

// Two runs that start in the same second get run folders of their own, and each original is kept
// in the folder of the run that replaced it: undoing both puts both back.
TEST_F(BackupUndoTest, TwoRunsInOneSecondKeepTheirOwnOriginals) {
  writeFile(game() + "/Maps/DM-A.unr", "A before");
  writeFile(game() + "/Maps/DM-B.unr", "B before");
  const QString second = QStringLiteral("2026-12-13_12-00-00");
  BackupJournal first(game(), second), other(game(), second);
  for (auto [journal, name] : {std::pair{&first, "Maps/DM-A.unr"}, std::pair{&other, "Maps/DM-B.unr"}}) {
    std::vector<BackupJournal::Step> steps{{QString::fromUtf8(name), BackupJournal::Change::Replaced, {}}};
    journal->record(steps);
    // What the commit does with the replaced file: into this run's backup.
    ASSERT_TRUE(QFile::rename(game() + '/' + name, journal->backupPathOf(QString::fromUtf8(name))))
        << journal->backupPathOf(QString::fromUtf8(name)).toStdString();
  }
  EXPECT_EQ(runs(), (QStringList{second, second + "-2"}));
  EXPECT_EQ(readFile(backups() + '/' + second + "/Maps/DM-A.unr"), QByteArray("A before"));
  EXPECT_EQ(readFile(backups() + '/' + second + "-2/Maps/DM-B.unr"), QByteArray("B before"));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.run, second + "-2");
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(readFile(game() + "/Maps/DM-A.unr"), QByteArray("A before"));
  EXPECT_EQ(readFile(game() + "/Maps/DM-B.unr"), QByteArray("B before"));
}

// A replaced file that cannot be kept (the backup folder takes nothing) is not replaced: the
// archive fails in that destination and stays, with the system's reason, and no backup is left.
TEST_F(BackupUndoTest, AFileThatCannotBeKeptIsNotReplaced) {
  writeFile(game() + "/Maps/DM-A.unr", "A before");
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-A.unr", "A new"}});
  ASSERT_TRUE(QDir().mkpath(backups()));
  const ReadOnlyFolder readOnly(backups());
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why().toStdString();
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-A.unr"), QByteArray("A before"));
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("source/a.zip"))));
  const QStringList failed = observer.events.filter(QStringLiteral("a.zip could not be installed: "));
  ASSERT_EQ(failed.size(), 1) << observer.events.join('|').toStdString();
  EXPECT_TRUE(failed.first().contains(backups())) << failed.first().toStdString();
  EXPECT_EQ(runs(), QStringList());
}

// A backup that holds a symlink or a special file anywhere is refused whole: nothing outside the
// game folder is moved in or deleted, nothing of the game folder changes, and undo never waits.
TEST_F(BackupUndoTest, UndoRefusesSymlinksAndSpecialFilesAndTouchesNothing) {
  struct Case {
    const char* label;
    std::function<void(const QString& run, const QString& outside)> plant;
  };
  const QString run = QStringLiteral("2026-12-13_12-00-00");
  const Case cases[] = {
      {"a symlinked folder inside the run",
       [](const QString& runFolder, const QString& outside) {
         QDir(runFolder + "/System").removeRecursively();
         EXPECT_EQ(::symlink(QFile::encodeName(outside).constData(),
                             QFile::encodeName(runFolder + "/System").constData()),
                   0);
       }},
      {"the run folder a symlink",
       [](const QString& runFolder, const QString& outside) {
         QDir(runFolder).removeRecursively();
         writeFile(outside + "/journal.txt", "added System/Botpack.u\n");
         EXPECT_EQ(
             ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(runFolder).constData()), 0);
       }},
      {"Vorlund-Backup a symlink",
       [](const QString& runFolder, const QString& outside) {
         const QString backups = QFileInfo(runFolder).path();
         QDir(backups).removeRecursively();
         QDir().mkpath(outside + "/2026-12-13_12-00-00");
         writeFile(outside + "/2026-12-13_12-00-00/journal.txt", "added System/Botpack.u\n");
         EXPECT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(backups).constData()),
                   0);
       }},
      {"journal.txt a FIFO",
       [](const QString& runFolder, const QString&) {
         QFile::remove(runFolder + "/journal.txt");
         EXPECT_EQ(::mkfifo(QFile::encodeName(runFolder + "/journal.txt").constData(), 0600), 0);
       }},
      {"journal.txt a link to /dev/zero",
       [](const QString& runFolder, const QString&) {
         QFile::remove(runFolder + "/journal.txt");
         EXPECT_EQ(::symlink("/dev/zero", QFile::encodeName(runFolder + "/journal.txt").constData()), 0);
       }},
  };
  for (const Case& c : cases) {
    QDir(backups()).removeRecursively();
    QDir(game() + "/System").removeRecursively();
    const QString outside = path(QStringLiteral("outside"));
    QDir(outside).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + "/Botpack.u", "not the game's");
    ASSERT_TRUE(QDir().mkpath(game() + "/System"));
    writeFile(game() + "/System/Botpack.u", "the game's");
    const QString runFolder = backups() + '/' + run;
    ASSERT_TRUE(QDir().mkpath(runFolder + "/System"));
    writeFile(runFolder + "/System/Botpack.u", "kept");
    writeFile(runFolder + "/journal.txt", "replaced System/Botpack.u\n");
    c.plant(runFolder, outside);

    BackupJournal::Undone undone;
    ASSERT_TRUE(BackupJournal::undoNewest(game(), undone)) << c.label;
    EXPECT_FALSE(undone.refused.isEmpty()) << c.label;
    EXPECT_EQ(readFile(game() + "/System/Botpack.u"), QByteArray("the game's")) << c.label;
    EXPECT_EQ(readFile(outside + "/Botpack.u"), QByteArray("not the game's")) << c.label;
    EXPECT_TRUE(QFileInfo::exists(backups())) << c.label;
    QFile::remove(backups());  // a symlink planted there
  }
}

// Undo keeps a backup it could not put back, names each file and why, and leaves in the journal
// only what is left to undo: once the folder is back, a second undo finishes the job.
TEST_F(BackupUndoTest, UndoKeepsWhatItCouldNotPutBack) {
  ASSERT_TRUE(QDir().mkpath(game() + "/System"));
  writeFile(game() + "/System/Botpack.u", "the game's Botpack");
  writeZip(path(QStringLiteral("source/p.zip")), {{"Botpack.u", "an add-on's"}, {"DM-New.unr", "new"}});
  install();
  QDir(game() + "/System").removeRecursively();  // the user removed the folder meanwhile

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.refused.isEmpty());
  EXPECT_EQ(undone.removed, 1);
  EXPECT_EQ(undone.restored, 0);
  ASSERT_EQ(undone.notUndone.size(), 1);
  EXPECT_TRUE(
      undone.notUndone.first().startsWith(QStringLiteral("System/Botpack.u: could not be put back: ")))
      << undone.notUndone.first().toStdString();
  ASSERT_EQ(runs().size(), 1);
  EXPECT_EQ(readFile(backups() + '/' + runs().first() + "/System/Botpack.u"),
            QByteArray("the game's Botpack"));

  ASSERT_TRUE(QDir().mkpath(game() + "/System"));
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty());
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(readFile(game() + "/System/Botpack.u"), QByteArray("the game's Botpack"));
  EXPECT_FALSE(QFileInfo::exists(backups()));
}

// An archive cannot write into the program's own files: a umod naming a run folder of the backup,
// a zip naming a staged file. Such an archive is refused before anything of it is written, and a
// later undo still undoes only what a real run did.
TEST_F(BackupUndoTest, AnArchiveCannotWriteIntoTheProgramsOwnFiles) {
  ASSERT_TRUE(QDir().mkpath(game() + "/System"));
  writeFile(game() + "/System/Botpack.u", "the game's Botpack");
  struct Case {
    const char* label;
    const char* archive;
    std::function<void(const QString&)> write;
  };
  const Case cases[] = {
      {"a umod naming a backup run", "forged.umod",
       [](const QString& file) {
         writeUmod(file, {{"Vorlund-Backup\\9999-12-31_23-59-59\\journal.txt", "added System/Botpack.u\n"}});
       }},
      {"a umod naming the backups in other letter case", "lower.umod",
       [](const QString& file) {
         writeUmod(file, {{"vorlund-backup\\x\\Botpack.u", "x"}});
       }},
      {"a zip naming a staged file", "staged.zip",
       [](const QString& file) {
         writeZip(file, {{".vorlund-staged.host.1.1.unr", "x"}});
       }},
      {"a 7z entry with a line break", "broken.7z",
       [](const QString& file) {
         write7z(file, {{"x\nfake.unr", "x"}});
       }},
      {"a rar entry with a control character", "bell.rar",
       [](const QString& file) {
         writeRar(file, {{"bell\a.utx", "x"}});
       }},
  };
  for (const Case& c : cases) {
    const QString archive = path(QStringLiteral("source/")) + QLatin1String(c.archive);
    c.write(archive);
    RunSettings s = settings(ArchiveMode::Delete, false);
    s.installUmods = true;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    EXPECT_TRUE(QFile::exists(archive)) << c.label;
    EXPECT_TRUE(observer.events.join('|').contains(QStringLiteral("could not be installed: ")) &&
                observer.events.join('|').contains(QStringLiteral("unsafe ")))
        << c.label << ": " << observer.events.join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(backups())) << c.label;
    EXPECT_EQ(QDir(game()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Maps", "System"}))
        << c.label;
    QFile::remove(archive);
  }
  BackupJournal::Undone undone;
  EXPECT_FALSE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(readFile(game() + "/System/Botpack.u"), QByteArray("the game's Botpack"));
}

}  // namespace

namespace {

// Two archives of one run replacing the same file: the backup keeps the original (not the first
// archive's copy), the journal names it once, and undo brings the original back.
TEST_F(BackupUndoTest, TwoArchivesOfOneRunReplacingOneFileKeepTheOriginal) {
  writeFile(game() + "/Maps/DM-X.unr", "the original");
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-X.unr", "from a"}});
  writeZip(path(QStringLiteral("source/b.zip")), {{"dm-x.unr", "from b"}});
  install();
  EXPECT_EQ(QDir(game() + "/Maps").entryList(QDir::Files | QDir::Hidden), QStringList{"DM-X.unr"});
  EXPECT_EQ(readFile(game() + "/Maps/DM-X.unr"), QByteArray("from b"));
  ASSERT_EQ(runs().size(), 1);
  const QString kept = backups() + '/' + runs().first();
  EXPECT_EQ(readFile(kept + "/Maps/DM-X.unr"), QByteArray("the original"));
  // One line, naming the file the second archive left there (b's, not a's).
  const QByteArray journal = readFile(kept + "/journal.txt");
  EXPECT_TRUE(journal.startsWith("replaced Maps/DM-X.unr\t")) << journal.toStdString();
  EXPECT_EQ(journal.count('\n'), 1);
  struct stat b {};
  ASSERT_EQ(::stat(QFile::encodeName(game() + "/Maps/DM-X.unr").constData(), &b), 0);
  EXPECT_TRUE(journal.contains(":" + QByteArray::number(static_cast<qulonglong>(b.st_ino)) + ":"));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(readFile(game() + "/Maps/DM-X.unr"), QByteArray("the original"));
  EXPECT_EQ(QDir(game() + "/Maps").entryList(QDir::Files | QDir::Hidden), QStringList{"DM-X.unr"});
}

}  // namespace

// A run or an uninstall of many archives is named in one line: the first few, then how many more.
TEST(BackupUndoWords, ARunOfManyArchivesIsNamedByAFewAndACount) {
  const struct {
    QStringList installed;
    QStringList uninstalled;
    const char* shown;
  } rows[] = {
      {{"A.zip"}, {}, "the run that installed A.zip"},
      {{"A.zip", "B.zip", "C.zip", "D.zip"}, {}, "the run that installed A.zip, B.zip, C.zip, D.zip"},
      {{"A.zip", "B.zip", "C.zip", "D.zip", "E.zip"},
       {},
       "the run that installed A.zip, B.zip, C.zip and 2 more"},
      {{},
       {"A.zip", "B.zip", "C.zip", "D.zip", "E.zip", "F.zip"},
       "the uninstall of A.zip, B.zip, C.zip and 3 more"},
      {{"A.zip"}, {"B.zip"}, "the run of 2026-12-15_05-00-00"},
  };
  for (const auto& row : rows) {
    BackupJournal::Newest newest;
    newest.run = QStringLiteral("2026-12-15_05-00-00");
    newest.installed = row.installed;
    newest.uninstalled = row.uninstalled;
    EXPECT_EQ(newest.shown(), QString::fromUtf8(row.shown));
  }
}
