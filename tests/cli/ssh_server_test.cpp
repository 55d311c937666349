// vorlund-install with network folders on SSH servers (ssh://user@host:port/path), reached through
// OpenSSH's own client: Debian's sshd on the loopback address as the servers, each with its own
// port and folder, and ssh told of their keys by a wrapper named in $VORLUND_SSH.

#include "support/ssh_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "support/package_builder.h"
#include "support/zip_builder.h"

namespace {

struct Result {
  int exitCode;
  QString out, err;
};

// Every file below `folder` but the program's backups and lists, with its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = QDir(folder).relativeFilePath(it.next());
    if (!file.startsWith(QStringLiteral("Vorlund-Backup"))) files.insert(file, readFile(folder + '/' + file));
  }
  return files;
}

class SshServerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"source", "archive", "game/Maps", "work"})
      ASSERT_TRUE(QDir().mkpath(path(QString::fromUtf8(folder))));
  }
  QString path(const QString& relative) const { return root.filePath(relative); }

  // A server whose SFTP is OpenSSH's sftp-server with `options`, serving a game folder of its own.
  bool addServer(const QString& options) {
    const int n = static_cast<int>(servers.size());
    QString whyNot;
    std::unique_ptr<SshServer> server =
        SshServer::startSftpServer(path(QStringLiteral("ssh%1").arg(n)), options, QString(), &whyNot);
    if (!server || !server->waitUntilListening()) {
      skipped = QStringLiteral("no SSH server here: ") + whyNot;
      return false;
    }
    EXPECT_TRUE(QDir().mkpath(served(n)));
    servers.push_back(std::move(server));
    return true;
  }
  QString served(int n) const { return path(QStringLiteral("served%1").arg(n)); }
  QString address(int n) const {
    return QStringLiteral("ssh://%1@127.0.0.1:%2%3")
        .arg(servers[n]->login())
        .arg(servers[n]->port())
        .arg(served(n));
  }

  // The settings: the local game folder, and the servers as network folders, in `mode`.
  void writeSettings(const char* mode) {
    QByteArray network;
    for (int n = 0; n < static_cast<int>(servers.size()); ++n)
      network += "path" + QByteArray::number(n) + "=" + address(n).toUtf8() + "\n";
    writeFile(path(QStringLiteral("vorlund.ini")),
              "[Program Settings]\nLocal Install=True\nNetwork Install=True\nNetwork Timeout=5\n[Archive "
              "]\nOption=" +
                  QByteArray(mode) + "\npath=" + QFile::encodeName(path(QStringLiteral("archive"))) +
                  "\n[local UT Folder]\npath=" + QFile::encodeName(path(QStringLiteral("game"))) +
                  "\n[Network Folders]\n" + network);
  }

  // Runs vorlund-install with ssh told of the servers' keys (or, `knownHosts` false, of none).
  Result install(const QStringList& arguments, bool knownHosts = true) {
    QByteArray options;
    const QString wrapper = path(knownHosts ? QStringLiteral("ssh-known") : QStringLiteral("ssh-stranger"));
    QByteArray script = "#!/bin/sh\n";
    // One config naming every server's key and, when known, every host key: all are the test's.
    QByteArray config =
        "BatchMode yes\nIdentitiesOnly yes\nGlobalKnownHostsFile /dev/null\n"
        "StrictHostKeyChecking yes\nLogLevel ERROR\n";
    QByteArray known;
    for (const std::unique_ptr<SshServer>& server : servers) {
      config += "IdentityFile " + QFile::encodeName(server->keyFile()) + "\n";
      server->clientConfig(true);
      known += readFile(QFileInfo(server->keyFile()).path() + QStringLiteral("/known_hosts"));
    }
    writeFile(wrapper + ".hosts", knownHosts ? known : QByteArray());
    config += "UserKnownHostsFile " + QFile::encodeName(wrapper + ".hosts") + "\n";
    writeFile(wrapper + ".config", config);
    script += "exec ssh -F " + QFile::encodeName(wrapper + ".config") + " \"$@\"\n";
    writeFile(wrapper, script);
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLUND_SSH"), wrapper);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(QStringLiteral(VORLUND_INSTALL_PATH),
                  QStringList{QStringLiteral("--settings"), path(QStringLiteral("vorlund.ini"))} + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
  }

  QTemporaryDir root;
  std::vector<std::unique_ptr<SshServer>> servers;
  QString skipped;
};

TEST_F(SshServerRunTest, OneRunInstallsIntoTheLocalFolderAndEveryServerAlikeAndUndoTakesAServerBack) {
  for (int n = 0; n < 2; ++n)
    if (!addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  writeFile(served(1) + "/Maps/DM-Foo.unr", "the server's own version");
  const QMap<QString, QByteArray> secondBefore = filesOf(served(1));
  // An archive inside the archive: its files go to the servers with the rest.
  writeZip(path(QStringLiteral("Extra.zip")), {{"System/Extra.int", "[Public]\n"}});
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", packageBytes(QStringLiteral("DM-Foo"), {QStringLiteral("FooTex")}, 1)},
            {"FooTex.utx", packageBytes(QStringLiteral("FooTex"), {}, 2)},
            {"Extra.zip", readFile(path(QStringLiteral("Extra.zip")))}});

  // A dry run writes nothing on the servers either.
  const QMap<QString, QByteArray> firstBefore = filesOf(served(0));
  const Result dry = install({QStringLiteral("--dry-run"), path(QStringLiteral("source"))});
  EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
  EXPECT_EQ(filesOf(served(0)), firstBefore);
  EXPECT_EQ(filesOf(served(1)), secondBefore);
  EXPECT_FALSE(QDir(served(0) + "/Vorlund-Backup").exists());

  // The second server holds a map of that name that is no package of another GUID: replaced.
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(QDir(path(QStringLiteral("archive"))).entryList(QDir::Files), QStringList{"Foo.zip"});
  const QMap<QString, QByteArray> local = filesOf(path(QStringLiteral("game")));
  EXPECT_TRUE(local.contains(QStringLiteral("System/Extra.int"))) << local.keys().join(' ').toStdString();
  EXPECT_EQ(filesOf(served(0)), local);
  EXPECT_EQ(filesOf(served(1)), local);

  // The list of add-ons reads the servers' own lists; the check reads this computer's folders,
  // and says which it leaves.
  const auto listed = [&](const QStringList& folders = {}) {
    const Result list = install(
        QStringList{QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("tsv")} + folders);
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    return list.out;
  };
  EXPECT_EQ(listed().section('\t', 4, 4).split(';'),
            (QStringList{path(QStringLiteral("game")), address(0), address(1)}));
  // The map, its texture, and the file of the archive inside the archive.
  EXPECT_EQ(listed({address(0)}).section('\t', 3, 3), QStringLiteral("3")) << listed().toStdString();
  QStringList onServer;
  for (const QString& row : listed({QStringLiteral("Foo.zip")}).split('\n', Qt::SkipEmptyParts))
    if (row.section('\t', 1, 1) == address(1))
      onServer << row.section('\t', 2, 2) + ' ' + row.section('\t', 4, 4);
  onServer.sort();
  EXPECT_EQ(onServer,
            (QStringList{"Maps/DM-Foo.unr replaced", "System/Extra.int added", "Textures/FooTex.utx added"}));
  const Result checked = install({QStringLiteral("--check")});
  EXPECT_NE(checked.exitCode, 2) << checked.err.toStdString();
  EXPECT_TRUE(checked.err.contains(
      QStringLiteral("not read (this command works on this computer's game folders): ") + address(0)))
      << checked.err.toStdString();
  const Result checkedServer = install({QStringLiteral("--check"), address(0)});
  EXPECT_EQ(checkedServer.exitCode, 2);
  EXPECT_TRUE(checkedServer.err.contains(QStringLiteral("no game folder of this computer given")))
      << checkedServer.err.toStdString();

  // Undo takes the server's list back with its files.
  const Result undone = install({QStringLiteral("--undo"), address(1)});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
  EXPECT_TRUE(undone.out.startsWith(QStringLiteral("Undid the run "))) << undone.out.toStdString();
  EXPECT_EQ(filesOf(served(1)), secondBefore);
  EXPECT_EQ(filesOf(served(0)), local);
  EXPECT_EQ(listed().section('\t', 4, 4).split(';'), (QStringList{path(QStringLiteral("game")), address(0)}));
  EXPECT_FALSE(QFile::exists(served(1) + "/Vorlund-Backup/ledger.txt"));
}

// A server that refuses files (read-only), or whose host key ssh does not know: nothing is staged
// there, the archive is installed where it can be and stays in the source folder, and the run
// says why of each server.
TEST_F(SshServerRunTest, AServerThatCannotTakeTheArchiveKeepsItInTheSource) {
  if (!addServer(QString()) || !addServer(QStringLiteral("-R"))) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", packageBytes(QStringLiteral("DM-Foo"), {}, 1)}});
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(address(1) + QStringLiteral(": the server refuses files there")))
      << run.err.toStdString();
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList{"Foo.zip"});
  EXPECT_EQ(filesOf(served(0)), filesOf(path(QStringLiteral("game"))));
  EXPECT_EQ(filesOf(served(1)), (QMap<QString, QByteArray>{}));

  const Result stranger = install({path(QStringLiteral("source"))}, false);
  EXPECT_EQ(stranger.exitCode, 1);
  EXPECT_TRUE(stranger.err.contains(QStringLiteral("Vorlund never accepts one for you")))
      << stranger.err.toStdString();
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList{"Foo.zip"});
}

// A server that loads another version of a package (another GUID) keeps it unless the run allows
// the change; the archive then goes into no destination (all are staged before any is named) and
// stays in the source folder.
TEST_F(SshServerRunTest, AnotherVersionOfAPackageOnAServerIsReplacedOnlyWhenAllowed) {
  if (!addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  const QByteArray theirs = packageBytes(QStringLiteral("DM-Foo"), {}, 9);
  writeFile(served(0) + "/Maps/dm-foo.unr", theirs);  // in another letter case: the same file for the game
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", packageBytes(QStringLiteral("DM-Foo"), {}, 1)}});
  const Result kept = install({path(QStringLiteral("source"))});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_TRUE(kept.err.contains(QStringLiteral("Maps/dm-foo.unr is another version of the package")))
      << kept.err.toStdString();
  EXPECT_TRUE(kept.err.contains(QStringLiteral("--allow-version-change"))) << kept.err.toStdString();
  EXPECT_EQ(readFile(served(0) + "/Maps/dm-foo.unr"), theirs);
  EXPECT_EQ(filesOf(path(QStringLiteral("game"))), (QMap<QString, QByteArray>{}));
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList{"Foo.zip"});

  const Result allowed = install({QStringLiteral("--allow-version-change"), path(QStringLiteral("source"))});
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
  EXPECT_EQ(readFile(served(0) + "/Maps/dm-foo.unr"), readFile(path(QStringLiteral("game/Maps/DM-Foo.unr"))));
  EXPECT_FALSE(QFile::exists(served(0) + "/Maps/DM-Foo.unr"));
}

// A server silent from the start is given up after the network timeout while the other one takes
// the archive, which stays in the source; files a killed run staged on a server go with the next
// run there.
TEST_F(SshServerRunTest, ASilentServerIsGivenUpAndWhatAnEndedRunStagedGoesNextTime) {
  if (!addServer(QString()) || !addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", packageBytes(QStringLiteral("DM-Foo"), {}, 1)}});
  servers[1]->silence();
  QElapsedTimer timer;
  timer.start();
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_LT(timer.elapsed(), 20000);
  servers[1]->wake();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(address(1) + QStringLiteral(": the server did not answer for 5 s")))
      << run.err.toStdString();
  EXPECT_EQ(filesOf(served(0)), filesOf(path(QStringLiteral("game"))));
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList{"Foo.zip"});

  // What a process of this computer that has ended staged there, and what one still going stages.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const QString leftover =
      served(1) +
      QStringLiteral("/Maps/.vorlund-remote.%1.%2.7").arg(QString::fromLocal8Bit(host)).arg(ended);
  const QString ongoing =
      served(1) +
      QStringLiteral("/Maps/.vorlund-remote.%1.%2.7").arg(QString::fromLocal8Bit(host)).arg(::getpid());
  writeFile(leftover, "half a map");
  writeFile(ongoing, "a map on its way");
  const Result again = install({path(QStringLiteral("source"))});
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_FALSE(QFile::exists(leftover)) << again.err.toStdString() << again.out.toStdString();
  EXPECT_TRUE(QFile::exists(ongoing));
  QFile::remove(ongoing);
  EXPECT_EQ(filesOf(served(1)), filesOf(path(QStringLiteral("game"))));
}

// Two archives of one run write the same file on a server that held its own: the run's backup keeps
// the server's file, which undo brings back, with posix-rename and hard links offered or denied.
TEST_F(SshServerRunTest, AFileTwoArchivesOfARunReplaceIsBroughtBackAsTheServerHadIt) {
  const QStringList options{QString(), QStringLiteral("-P posix-rename@openssh.com,hardlink@openssh.com")};
  for (const QString& option : options)
    if (!addServer(option)) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  for (int n = 0; n < 2; ++n) writeFile(served(n) + "/System/Foo.int", "the server's own");
  const QMap<QString, QByteArray> before[] = {filesOf(served(0)), filesOf(served(1))};
  writeZip(path(QStringLiteral("source/A.zip")), {{"System/Foo.int", "from A"}});
  writeZip(path(QStringLiteral("source/B.zip")), {{"System/Foo.int", "from B"}});
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(options[n].toStdString());
    EXPECT_EQ(readFile(served(n) + "/System/Foo.int"), "from B");
    const Result undone = install({QStringLiteral("--undo"), address(n)});
    EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString() << undone.out.toStdString();
    EXPECT_EQ(filesOf(served(n)), before[n]);
  }
}

// One run of ours at a time in a server's game folder: one that another process of ours holds is
// given up for the run (the archive stays), a lock left by a process that ended is taken over, and
// a run lets go of its lock when it ends.
TEST_F(SshServerRunTest, AServerAnotherRunHoldsIsGivenUpAndALeftLockIsTakenOver) {
  if (!addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  writeZip(path(QStringLiteral("source/Foo.zip")), {{"System/Foo.int", "[Public]\n"}});
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const QString lock = served(0) + "/Vorlund-Backup/.vorlund-lock";
  const auto heldBy = [&](pid_t pid) {
    writeFile(lock,
              QStringLiteral(".vorlund-lock.%1.%2.1").arg(QString::fromLocal8Bit(host)).arg(pid).toUtf8());
  };

  heldBy(::getpid());  // a process that goes on
  const Result held = install({path(QStringLiteral("source"))});
  EXPECT_EQ(held.exitCode, 1);
  EXPECT_TRUE(held.err.contains(QStringLiteral("another run of Vorlund works there")))
      << held.err.toStdString();
  EXPECT_FALSE(QFile::exists(served(0) + "/System/Foo.int"));
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList{"Foo.zip"});

  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  heldBy(ended);
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(filesOf(served(0)), filesOf(path(QStringLiteral("game"))));
  EXPECT_FALSE(QFile::exists(lock));

  // Undo waits for no one either: it says who holds the folder and leaves it.
  heldBy(::getpid());
  const Result undoHeld = install({QStringLiteral("--undo"), address(0)});
  EXPECT_EQ(undoHeld.exitCode, 1) << undoHeld.out.toStdString();
  EXPECT_TRUE(undoHeld.err.contains(QStringLiteral("another run of Vorlund works there")))
      << undoHeld.err.toStdString();
  EXPECT_TRUE(QFile::exists(served(0) + "/System/Foo.int"));
}

// A commit a run was cut in (killed, or its connection gone) left names on a server: the next run
// there takes them back before anything else, and the run's whole commits stay for its undo.
TEST_F(SshServerRunTest, ACommitCutShortOnAServerIsTakenBackByTheNextRun) {
  if (!addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  writeZip(path(QStringLiteral("source/Foo.zip")), {{"System/Foo.int", "from Foo"}});
  ASSERT_EQ(install({path(QStringLiteral("source"))}).exitCode, 0);
  const QMap<QString, QByteArray> whole = filesOf(served(0));
  const QStringList runs = QDir(served(0) + "/Vorlund-Backup").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(runs.size(), 1);
  const QString run = served(0) + "/Vorlund-Backup/" + runs.first();

  // What the cut commit left: a file added, and one replaced with its backup made; the journal names
  // both, and no mark says the commit was whole.
  const auto journaled = [&](const char* kind, const QString& relative) {
    const QFileInfo file(served(0) + '/' + relative);
    QFile journal(run + "/journal.txt");
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write(QByteArray(kind) + ' ' + relative.toUtf8() + '\t' + QByteArray::number(file.size()) + ' ' +
                  QByteArray::number(file.lastModified().toSecsSinceEpoch()) + '\n');
  };
  writeFile(served(0) + "/System/Cut.int", "half a commit");
  journaled("added", QStringLiteral("System/Cut.int"));
  ASSERT_TRUE(QDir().mkpath(run + "/System"));
  ASSERT_TRUE(QFile::rename(served(0) + "/System/Foo.int", run + "/System/Foo.int"));
  writeFile(served(0) + "/System/Foo.int", "the cut commit's");
  journaled("replaced", QStringLiteral("System/Foo.int"));

  writeZip(path(QStringLiteral("source/Bar.zip")), {{"System/Bar.int", "from Bar"}});
  const Result next = install({path(QStringLiteral("source"))});
  EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
  EXPECT_TRUE(
      next.err.contains(QStringLiteral("left cut short was taken back: 1 file(s) removed, 1 put back")))
      << next.err.toStdString();
  QMap<QString, QByteArray> expected = whole;
  expected.insert(QStringLiteral("System/Bar.int"), "from Bar");
  EXPECT_EQ(filesOf(served(0)), expected);

  // Undo takes back the newest run's whole commits, and then the one before (one run, when both
  // began in the same second and so share their backup).
  const Result undone = install({QStringLiteral("--undo"), address(0)});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString() << undone.out.toStdString();
  if (!filesOf(served(0)).isEmpty()) {
    EXPECT_EQ(filesOf(served(0)), whole);
    const Result before = install({QStringLiteral("--undo"), address(0)});
    EXPECT_EQ(before.exitCode, 0) << before.err.toStdString() << before.out.toStdString();
  }
  EXPECT_EQ(filesOf(served(0)), (QMap<QString, QByteArray>{}));
}

// A FIFO planted on a server where the program reads (its list of add-ons) is refused at once, not
// opened: a run installs without listing there and says so, and --list names it.
TEST_F(SshServerRunTest, AFifoPlantedAsAServersListIsRefusedNotOpened) {
  if (!addServer(QString())) GTEST_SKIP() << skipped.toStdString();
  writeSettings("Move");
  ASSERT_TRUE(QDir().mkpath(served(0) + "/Vorlund-Backup"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(served(0) + "/Vorlund-Backup/ledger.txt").constData(), 0600), 0);
  writeZip(path(QStringLiteral("source/Foo.zip")), {{"System/Foo.int", "[Public]\n"}});
  QElapsedTimer timer;
  timer.start();
  const Result run = install({path(QStringLiteral("source"))});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("not a regular file")) &&
              run.err.contains(QStringLiteral("are not listed")))
      << run.err.toStdString();
  EXPECT_EQ(filesOf(served(0)), filesOf(path(QStringLiteral("game"))));
  const Result list = install({QStringLiteral("--list"), address(0)});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_TRUE(list.err.contains(QStringLiteral("ledger.txt cannot be read (not a regular file)")))
      << list.err.toStdString();
  EXPECT_LT(timer.elapsed(), 20000);
}

}  // namespace
