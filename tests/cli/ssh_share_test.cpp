// vorlund-install with a network folder on a real share: a folder of an SSH server on the loopback
// address, mounted with sshfs, whose connection drops or whose server stops answering mid-run.

#include "support/ssh_share.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <random>

#include "support/zip_builder.h"

namespace {

// Every file below `folder` (hidden ones too) with the SHA-1 of its bytes.
QMap<QString, QByteArray> treeOf(const QString& folder) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    tree.insert(QDir(folder).relativeFilePath(file),
                QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha1));
  }
  return tree;
}

// What a game folder holds of add-ons: its tree without the program's own backups.
QMap<QString, QByteArray> installedIn(const QString& folder) {
  QMap<QString, QByteArray> tree = treeOf(folder);
  tree.removeIf([](const auto& file) { return file.key().startsWith(QStringLiteral("Vorlund-Backup/")); });
  return tree;
}

class SshShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"source", "game/Maps", "archive", "work"})
      ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    QString whyNot;
    share = SshShare::start(path(QStringLiteral("ssh")), path(QStringLiteral("server/ut")),
                            path(QStringLiteral("net")), &whyNot);
    if (!share) GTEST_SKIP() << "no share to test on: " << whyNot.toStdString();
    ASSERT_TRUE(QDir().mkpath(share->served() + QStringLiteral("/Maps")));
    writeFile(path(QStringLiteral("vorlund.ini")),
              "[Program Settings]\nLocal Install=True\nNetwork Install=True\nNetwork Timeout=2\n[Archive ]\n"
              "Option=Move\npath=" +
                  QFile::encodeName(path(QStringLiteral("archive"))) +
                  "\n[local UT Folder]\npath=" + QFile::encodeName(path(QStringLiteral("game"))) +
                  "\n[Network Folders]\npath0=" + QFile::encodeName(share->mountPoint()) + "\npath1=\n");
  }

  QString path(const QString& relative) const { return root.filePath(relative); }

  // Archives of maps with bytes that do not compress, large enough that a run takes a while.
  void addArchives(int count, int megabytes) {
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
      QByteArray bytes(megabytes << 20, Qt::Uninitialized);
      for (char& byte : bytes) byte = static_cast<char>(random());
      writeZip(path(QStringLiteral("source/pack%1.zip").arg(i)),
               {{"DM-Pack" + QByteArray::number(i) + ".unr", bytes}});
    }
  }

  // Starts a run of the source folder; `whileItRuns` is called every 20 ms until it ends.
  struct Run {
    int exitCode = -1;
    QString err;
    qint64 milliseconds = 0;
  };
  Run runInstall(const std::function<void()>& whileItRuns = {}) {
    QProcess process;
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(
        QStringLiteral(VORLUND_INSTALL_PATH),
        {QStringLiteral("--settings"), path(QStringLiteral("vorlund.ini")), path(QStringLiteral("source"))});
    QElapsedTimer timer;
    timer.start();
    while (!process.waitForFinished(20) && timer.elapsed() < 60000)
      if (whileItRuns) whileItRuns();
    EXPECT_EQ(process.state(), QProcess::NotRunning) << "vorlund-install did not end";
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()), timer.elapsed()};
  }

  QStringList sourceFiles() const { return QDir(path(QStringLiteral("source"))).entryList(QDir::Files); }
  QStringList archivedFiles() const { return QDir(path(QStringLiteral("archive"))).entryList(QDir::Files); }

  // An archive moved out of the source folder is whole in both game folders.
  void expectMovedArchivesWhole() {
    const QMap<QString, QByteArray> local = installedIn(path(QStringLiteral("game")));
    const QMap<QString, QByteArray> remote = treeOf(share->served());
    for (const QString& archive : archivedFiles()) {
      const QString map = QStringLiteral("Maps/DM-Pack%1.unr").arg(archive.mid(4).chopped(4));
      EXPECT_TRUE(local.contains(map) && local.value(map) == remote.value(map)) << map.toStdString();
    }
  }

  // After the misbehaving run, the share answers again: the next run cleans what was staged and
  // installs everything, and the two game folders are alike.
  void expectTheNextRunFinishes() {
    const Run again = runInstall();
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(sourceFiles(), QStringList{});
    EXPECT_EQ(installedIn(path(QStringLiteral("game"))), installedIn(share->served()));
    EXPECT_EQ(installedIn(share->served()).size(), archivedFiles().size());
  }

  QTemporaryDir root;
  std::unique_ptr<SshShare> share;
};

// A run into a local folder and an sshfs folder: both get the same bytes, the archives are moved;
// a file the share held is renamed over and kept in the share's backup.
TEST_F(SshShareTest, AnSshfsFolderGetsWhatTheLocalFolderGets) {
  addArchives(3, 1);
  writeFile(share->served() + QStringLiteral("/Maps/DM-Pack1.unr"), "an older map");
  const Run run = runInstall();
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(installedIn(path(QStringLiteral("game"))), installedIn(share->served()));
  EXPECT_EQ(installedIn(share->served()).size(), 3);
  EXPECT_EQ(archivedFiles(), (QStringList{"pack0.zip", "pack1.zip", "pack2.zip"}));
  QStringList kept;
  for (const QString& file : treeOf(share->served()).keys())
    if (file.startsWith(QStringLiteral("Vorlund-Backup/")) &&
        file.endsWith(QStringLiteral("/Maps/DM-Pack1.unr")))
      kept << file;
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(readFile(share->served() + QLatin1Char('/') + kept.first()), QByteArray("an older map"));
}

// The client's connection drops mid-run: no archive leaves the source folder unless both folders
// have it whole, the words say what happened, and the next run finishes the work.
TEST_F(SshShareTest, ADroppedConnectionKeepsTheArchives) {
  addArchives(8, 2);
  bool dropped = false;
  const Run run = runInstall([&] {
    if (!dropped && !QDir(share->served() + QStringLiteral("/Maps")).isEmpty(QDir::Files | QDir::Hidden)) {
      share->dropConnection();
      dropped = true;
    }
  });
  ASSERT_TRUE(dropped) << "the run ended before anything reached the share";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("the connection to its server dropped")))
      << run.err.toStdString();
  EXPECT_FALSE(sourceFiles().isEmpty());
  expectMovedArchivesWhole();
  QString whyNot;
  ASSERT_TRUE(share->remount(&whyNot)) << whyNot.toStdString();
  expectTheNextRunFinishes();
}

// The server stops answering mid-run: the folder is given up after the network timeout, with exit 1,
// without waiting for the calls left in the kernel; once it answers again, the next run finishes.
TEST_F(SshShareTest, ASilentServerIsGivenUpAfterTheTimeout) {
  addArchives(8, 2);
  bool silenced = false;
  const Run run = runInstall([&] {
    if (!silenced && !QDir(share->served() + QStringLiteral("/Maps")).isEmpty(QDir::Files | QDir::Hidden)) {
      share->silenceServer();
      silenced = true;
    }
  });
  ASSERT_TRUE(silenced) << "the run ended before anything reached the share";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_LT(run.milliseconds, 20000);
  EXPECT_TRUE(run.err.contains(QStringLiteral("gave up the network folder ") + share->mountPoint()))
      << run.err.toStdString();
  EXPECT_FALSE(sourceFiles().isEmpty());
  share->wakeServer();
  QThread::msleep(500);  // the worker left behind ends once its call returns
  expectMovedArchivesWhole();
  expectTheNextRunFinishes();
}

// The commands that read or change the add-ons of the game folders give a silent share up as a run
// does: each ends with exit 1 soon after the network timeout, saying so, while the share stays silent.
TEST_F(SshShareTest, EveryCommandGivesASilentShareUp) {
  addArchives(1, 1);
  ASSERT_EQ(runInstall().exitCode, 0);
  share->silenceServer();
  for (const QStringList& command :
       {QStringList{QStringLiteral("--list")}, QStringList{QStringLiteral("--check")},
        QStringList{QStringLiteral("--uninstall"), QStringLiteral("pack0.zip")}}) {
    QProcess process;
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(QStringLiteral(VORLUND_INSTALL_PATH),
                  QStringList{QStringLiteral("--settings"), path(QStringLiteral("vorlund.ini"))} + command);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(process.waitForFinished(20000)) << command.join(' ').toStdString() << " did not end";
    EXPECT_LT(timer.elapsed(), 15000) << command.join(' ').toStdString();
    EXPECT_EQ(process.exitCode(), 1) << command.join(' ').toStdString();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(
        err.contains(share->mountPoint() + QStringLiteral(": cannot be reached: its server does not answer")))
        << command.join(' ').toStdString() << ": " << err.toStdString();
    process.kill();
  }
  share->wakeServer();
  QThread::msleep(500);  // the workers left behind end once their calls return
  EXPECT_EQ(installedIn(path(QStringLiteral("game"))), installedIn(share->served()));
}

}  // namespace
