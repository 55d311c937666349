// Undo touches only what the run it undoes left: never a file reached through a link the game
// folder holds (a type folder the user linked to another disk stays allowed), never a file changed
// since, never while an install is moving originals into the backup; and it puts a file back across
// file systems as the install kept it.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "engine/install/backup_journal.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/zip_builder.h"

namespace {

class UndoSafetyTest : public RunFolderTest {
 protected:
  QString backups() const { return BackupJournal::backupFolderOf(game()); }
  void install(RecordingObserver& observer) {
    InstallRun(settings(ArchiveMode::Delete, false), SessionTotals{}, observer).run();
  }
  void install() {
    RecordingObserver observer;
    install(observer);
  }
  static void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
  }
};

// A journal (planted, or left by an old run) naming files below a link the game folder holds:
// undo neither deletes nor overwrites what the link leads to.
TEST_F(UndoSafetyTest, UndoNeverLeavesTheGameFolderThroughItsOwnLinks) {
  const QString outside = path(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(outside));
  writeFile(outside + "/victim1.txt", "one");
  writeFile(outside + "/victim2.txt", "two");
  link(outside, game() + "/Evil");
  const QString run = backups() + "/2026-01-01_00-00-00";
  ASSERT_TRUE(QDir().mkpath(run + "/Evil"));
  writeFile(run + "/Evil/victim2.txt", "planted");
  writeFile(run + "/journal.txt", "added Evil/victim1.txt\nreplaced Evil/victim2.txt\n");

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(readFile(outside + "/victim1.txt"), QByteArray("one"));
  EXPECT_EQ(readFile(outside + "/victim2.txt"), QByteArray("two"));
  EXPECT_EQ(undone.notUndone.size(), 2) << undone.notUndone.join('|').toStdString();
  EXPECT_EQ(readFile(run + "/Evil/victim2.txt"), QByteArray("planted"));  // kept in the backup
}

// A type folder the user linked to another disk installs and undoes as any.
TEST_F(UndoSafetyTest, ALinkedTypeFolderIsInstalledIntoAndUndone) {
  const QString disk = path(QStringLiteral("disk/maps"));
  ASSERT_TRUE(QDir().mkpath(disk));
  ASSERT_TRUE(QDir(game() + "/Maps").removeRecursively());
  link(disk, game() + "/Maps");
  writeFile(disk + "/DM-Old.unr", "before");
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-Old.unr", "after"}, {"DM-New.unr", "new"}});
  install();
  EXPECT_EQ(readFile(disk + "/DM-Old.unr"), QByteArray("after"));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('|').toStdString();
  EXPECT_EQ(undone.removed, 1);
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(readFile(disk + "/DM-Old.unr"), QByteArray("before"));
  EXPECT_FALSE(QFileInfo::exists(disk + "/DM-New.unr"));
}

// A file changed since the run (by hand, by the game) is the user's now: kept and named, and the
// original stays in the backup.
TEST_F(UndoSafetyTest, AFileChangedSinceTheRunIsKept) {
  writeFile(game() + "/Maps/DM-Old.unr", "before");
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-Old.unr", "after"}, {"DM-New.unr", "new"}});
  install();
  writeFile(game() + "/Maps/DM-Old.unr", "edited by hand");
  writeFile(game() + "/Maps/DM-New.unr", "edited too");

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_EQ(undone.notUndone, (QStringList{"Maps/DM-Old.unr: changed since that run; kept",
                                           "Maps/DM-New.unr: changed since that run; kept"}));
  EXPECT_EQ(readFile(game() + "/Maps/DM-Old.unr"), QByteArray("edited by hand"));
  EXPECT_EQ(readFile(game() + "/Maps/DM-New.unr"), QByteArray("edited too"));
  ASSERT_EQ(QDir(backups()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// An undo asked for while an install is moving originals into the backup does nothing (or waits):
// it never removes the backup the install is filling.
TEST_F(UndoSafetyTest, UndoDuringAnInstallLeavesItsBackupAlone) {
  writeFile(game() + "/Maps/DM-A.unr", "A before");
  writeFile(game() + "/Maps/DM-B.unr", "B before");
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-A.unr", "A new"}});
  writeZip(path(QStringLiteral("source/b.zip")), {{"DM-B.unr", "B new"}});
  ActingObserver observer;
  BackupJournal::Undone during;
  bool tried = false;
  observer.act = [&](const QString& archive, const QString&) {
    if (!archive.endsWith(QStringLiteral("a.zip"))) return;
    tried = BackupJournal::undoNewest(game(), during, false);
  };
  install(observer);
  ASSERT_TRUE(tried);
  EXPECT_TRUE(during.refused.startsWith(QStringLiteral("a Vorlund run is installing into ")))
      << during.refused.toStdString();
  EXPECT_EQ(during.restored + during.removed, 0);

  BackupJournal::Undone after;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), after));
  EXPECT_EQ(after.restored, 2);
  EXPECT_EQ(readFile(game() + "/Maps/DM-A.unr"), QByteArray("A before"));
  EXPECT_EQ(readFile(game() + "/Maps/DM-B.unr"), QByteArray("B before"));
}

// Maps on a file system of its own: the install keeps the replaced map by copying it into the
// backup, and undo copies it back, byte for byte.
TEST_F(UndoSafetyTest, ATypeFolderOnItsOwnFileSystemIsUndoneByteForByte) {
  const QByteArray maps = QFile::encodeName(game() + "/Maps");
  if (::mount("tmpfs", maps.constData(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted (neither root nor a user namespace)";
  struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
  } unmount{maps};
  const QByteArray before(300000, 'b');
  writeFile(game() + "/Maps/DM-X.unr", before);
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-X.unr", QByteArray(1000, 'a')}, {"DM-Y.unr", "y"}});
  install();
  EXPECT_EQ(readFile(game() + "/Maps/DM-X.unr"), QByteArray(1000, 'a'));

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('|').toStdString();
  EXPECT_EQ(readFile(game() + "/Maps/DM-X.unr"), before);
  EXPECT_EQ(QDir(game() + "/Maps").entryList(QDir::Files | QDir::Hidden), QStringList{"DM-X.unr"});
  EXPECT_FALSE(QFileInfo::exists(backups()));
}

}  // namespace
