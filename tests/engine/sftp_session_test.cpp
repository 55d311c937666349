// SFTP over the admin's own ssh, against Debian's OpenSSH server on the loopback address: what the
// server offers is used, what it denies is not, a host key ssh does not know is never accepted for
// the user, and a server that stops answering or drops the connection never holds the program.

#include "engine/remote/sftp_session.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "engine/files/private_names.h"
#include "engine/remote/remote_transaction.h"
#include "engine/remote/remote_undo.h"
#include "engine/remote/ssh_address.h"
#include "support/ssh_server.h"
#include "support/zip_builder.h"

namespace {

TEST(SshAddressTest, TakesWhatSshCanOnlyReadAsAnAddress) {
  const struct {
    const char* text;
    const char* user;
    const char* host;
    int port;
    const char* path;  // none: refused
  } cases[] = {
      {"ssh://ut1/srv/ut", "", "ut1", 0, "/srv/ut"},
      {"ssh://admin@ut1.lan:2222/srv/ut/", "admin", "ut1.lan", 2222, "/srv/ut"},
      {"SSH://fleet_2/home/ut server/game", "", "fleet_2", 0, "/home/ut server/game"},
      {"ssh://-oProxyCommand=touch_x/srv/ut", "", "", 0, nullptr},  // an option for ssh
      {"ssh://-l@ut1/srv/ut", "", "", 0, nullptr},                  // a user that is an option
      {"ssh://ut1;reboot/srv/ut", "", "", 0, nullptr},              // no host holds that
      {"ssh://ut1 -v/srv/ut", "", "", 0, nullptr},                  // nor a blank
      {"ssh://ut1:0/srv/ut", "", "", 0, nullptr},                   // no port
      {"ssh://ut1:70000/srv/ut", "", "", 0, nullptr},
      {"ssh://ut1", "", "", 0, nullptr},                           // no folder
      {"ssh://ut1/srv/ut/../../etc", "", "", 0, nullptr},          // climbs
      {"ssh://ut1/srv/ut\n-oProxyCommand=x", "", "", 0, nullptr},  // a line break
      {"/srv/ut", "", "", 0, nullptr},
  };
  for (const auto& c : cases) {
    QString why;
    const std::optional<SshAddress> address = SshAddress::parse(QString::fromUtf8(c.text), &why);
    if (!c.path) {
      EXPECT_FALSE(address) << c.text;
      EXPECT_FALSE(why.isEmpty()) << c.text;
      continue;
    }
    ASSERT_TRUE(address) << c.text << ": " << why.toStdString();
    EXPECT_EQ(address->user, QString::fromUtf8(c.user)) << c.text;
    EXPECT_EQ(address->host, QString::fromUtf8(c.host)) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->path, QString::fromUtf8(c.path)) << c.text;
    // What ssh is given: options first, then "--", then the host, so the host is never an option.
    const QStringList words = address->sshArguments();
    EXPECT_EQ(words.mid(words.size() - 3), (QStringList{"--", address->host, "sftp"})) << c.text;
  }
}

class SftpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }

  // A server whose SFTP subsystem is OpenSSH's sftp-server with `options`, logging what it does.
  bool startServer(const QString& options) {
    QString whyNot;
    server = SshServer::startSftpServer(root.filePath(QStringLiteral("ssh")), options, sftpLog(), &whyNot);
    if (!server || !server->waitUntilListening()) {
      skipped = QStringLiteral("no SSH server here: ") + whyNot;
      return false;
    }
    return true;
  }
  QString sftpLog() const { return root.filePath(QStringLiteral("sftp.log")); }
  QString served(const QString& relative = QString()) const {
    return root.filePath(QStringLiteral("served/")) + relative;
  }

  std::unique_ptr<SftpSession> connect(bool knowHostKey = true, int timeoutSeconds = 10,
                                       QString* why = nullptr) {
    QString text;
    const std::optional<SshAddress> address = SshAddress::parse(
        QStringLiteral("ssh://%1@127.0.0.1:%2%3").arg(server->login()).arg(server->port()).arg(served()),
        &text);
    EXPECT_TRUE(address) << text.toStdString();
    SftpSession::Options options;
    options.sshOptions = {QStringLiteral("-F"), server->clientConfig(knowHostKey)};
    options.timeoutSeconds = timeoutSeconds;
    std::unique_ptr<SftpSession> session = SftpSession::open(*address, options, why ? why : &text);
    return session;
  }

  // Writes a file whole as a destination will: under a staged name, flushed, then named.
  static SftpSession::Status put(SftpSession& session, const QString& path, const QByteArray& bytes) {
    const QString staged = path + QStringLiteral(".staged");
    SftpSession::Status status;
    const std::optional<QByteArray> handle = session.create(staged, true, 0644, &status);
    if (!handle) return status;
    status = session.write(*handle, 0, bytes);
    if (status.ok() && session.offers(QStringLiteral("fsync@openssh.com"))) status = session.sync(*handle);
    const SftpSession::Status closed = session.close(*handle);
    if (!status.ok()) return status;
    if (!closed.ok()) return closed;
    return session.rename(staged, path);
  }

  QTemporaryDir root;
  std::unique_ptr<SshServer> server;
  QString skipped;
};

TEST_F(SftpSessionTest, WritesListsAndRenamesWithOpenSshsExtensions) {
  if (!startServer(QString())) GTEST_SKIP() << skipped.toStdString();
  ASSERT_TRUE(QDir().mkpath(served(QStringLiteral("Maps"))));
  writeFile(served(QStringLiteral("Maps/DM-Old.unr")), "the version before");
  QString why;
  const std::unique_ptr<SftpSession> session = connect(true, 10, &why);
  ASSERT_TRUE(session) << why.toStdString();
  for (const char* extension :
       {"posix-rename@openssh.com", "fsync@openssh.com", "hardlink@openssh.com", "statvfs@openssh.com"})
    EXPECT_TRUE(session->offers(QString::fromUtf8(extension))) << extension;

  // A file large enough for many writes in flight replaces the one there, in one step.
  QByteArray map(3 << 20, '\0');
  for (int i = 0; i < map.size(); ++i) map[i] = static_cast<char>((static_cast<uint32_t>(i) * 7919u) >> 5);
  const SftpSession::Status put =
      SftpSessionTest::put(*session, served(QStringLiteral("Maps/DM-Old.unr")), map);
  ASSERT_TRUE(put.ok()) << put.text.toStdString();
  EXPECT_EQ(readFile(served(QStringLiteral("Maps/DM-Old.unr"))), map);
  const QByteArray log = readFile(sftpLog());
  EXPECT_TRUE(log.contains("posix-rename")) << log.right(600).toStdString();

  SftpSession::Status status;
  const std::optional<QList<SftpSession::Entry>> entries =
      session->list(served(QStringLiteral("Maps")), &status);
  ASSERT_TRUE(entries) << status.text.toStdString();
  ASSERT_EQ(entries->size(), 1);
  EXPECT_EQ(entries->first().name, QStringLiteral("DM-Old.unr"));
  EXPECT_EQ(entries->first().attributes.size, uint64_t(map.size()));
  EXPECT_TRUE(entries->first().attributes.isRegularFile());

  // Reading back, a backup by a second name, a folder made and taken away, the space left.
  const std::optional<QByteArray> reading =
      session->openForReading(served(QStringLiteral("Maps/DM-Old.unr")), &status);
  ASSERT_TRUE(reading) << status.text.toStdString();
  QByteArray back;
  for (;;) {
    const std::optional<QByteArray> chunk =
        session->read(*reading, uint64_t(back.size()), 64 * 1024, &status);
    ASSERT_TRUE(chunk) << status.text.toStdString();
    if (chunk->isEmpty()) break;
    back += *chunk;
  }
  EXPECT_TRUE(session->sync(*reading).ok());  // flushed where offered
  EXPECT_TRUE(session->close(*reading).ok());
  EXPECT_EQ(back, map);
  EXPECT_TRUE(
      session->hardlink(served(QStringLiteral("Maps/DM-Old.unr")), served(QStringLiteral("kept.unr"))).ok());
  EXPECT_EQ(readFile(served(QStringLiteral("kept.unr"))), map);
  EXPECT_TRUE(session->makeFolder(served(QStringLiteral("Music"))).ok());
  EXPECT_TRUE(session->stat(served(QStringLiteral("Music")), &status)->isDirectory());
  EXPECT_TRUE(session->removeFolder(served(QStringLiteral("Music"))).ok());
  EXPECT_FALSE(session->stat(served(QStringLiteral("Music")), &status));
  EXPECT_EQ(status.code, SftpSession::kNoSuchFile);
  const std::optional<SftpSession::FileSystem> space = session->fileSystem(served(), &status);
  ASSERT_TRUE(space) << status.text.toStdString();
  EXPECT_GT(space->bytesAvailable(), 0u);
  EXPECT_FALSE(space->readOnly);
}

// A server that denies OpenSSH's extensions: a rename over a file is refused as plain SFTP refuses
// it, and neither file is lost; a flush is said to be unsupported, not taken as done.
TEST_F(SftpSessionTest, ExtensionsTheServerDeniesAreNeverTakenAsDone) {
  if (!startServer(QStringLiteral("-P posix-rename,fsync,hardlink"))) GTEST_SKIP() << skipped.toStdString();
  ASSERT_TRUE(QDir().mkpath(served()));
  writeFile(served(QStringLiteral("a")), "the file there");
  writeFile(served(QStringLiteral("b")), "the new one");
  const std::unique_ptr<SftpSession> session = connect();
  ASSERT_TRUE(session);
  const SftpSession::Status renamed =
      session->rename(served(QStringLiteral("b")), served(QStringLiteral("a")));
  EXPECT_FALSE(renamed.ok());
  EXPECT_EQ(readFile(served(QStringLiteral("a"))), QByteArray("the file there"));
  EXPECT_EQ(readFile(served(QStringLiteral("b"))), QByteArray("the new one"));
  // Onto a free name, the rename goes through.
  EXPECT_TRUE(session->rename(served(QStringLiteral("b")), served(QStringLiteral("c"))).ok());
  EXPECT_EQ(readFile(served(QStringLiteral("c"))), QByteArray("the new one"));
  SftpSession::Status status;
  const std::optional<QByteArray> handle = session->create(served(QStringLiteral("d")), true, 0644, &status);
  ASSERT_TRUE(handle) << status.text.toStdString();
  EXPECT_FALSE(session->sync(*handle).ok());
  EXPECT_TRUE(session->close(*handle).ok());
  EXPECT_FALSE(session->hardlink(served(QStringLiteral("c")), served(QStringLiteral("e"))).ok());
  EXPECT_FALSE(QFile::exists(served(QStringLiteral("e"))));
}

TEST_F(SftpSessionTest, AReadOnlyServerRefusesTheFirstWriteAndAnUnknownHostKeyIsNeverAccepted) {
  if (!startServer(QStringLiteral("-R"))) GTEST_SKIP() << skipped.toStdString();
  ASSERT_TRUE(QDir().mkpath(served()));
  QString why;
  EXPECT_FALSE(connect(false, 10, &why));
  EXPECT_TRUE(why.contains(QStringLiteral("Vorlund never accepts one for you"))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("ssh -p %1 ").arg(server->port()))) << why.toStdString();

  const std::unique_ptr<SftpSession> session = connect(true, 10, &why);
  ASSERT_TRUE(session) << why.toStdString();
  SftpSession::Status status;
  EXPECT_FALSE(session->create(served(QStringLiteral("probe")), true, 0644, &status));
  EXPECT_EQ(status.code, SftpSession::kPermissionDenied) << status.text.toStdString();
  EXPECT_EQ(QDir(served()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A server that stops answering is given up after the timeout, or at once when asked from another
// thread; a dropped connection fails the next request at once. Nothing waits on it after that.
TEST_F(SftpSessionTest, ASilentOrDroppedServerNeverHoldsTheProgram) {
  if (!startServer(QString())) GTEST_SKIP() << skipped.toStdString();
  ASSERT_TRUE(QDir().mkpath(served()));
  SftpSession::Status status;
  {
    const std::unique_ptr<SftpSession> session = connect(true, 2);
    ASSERT_TRUE(session);
    server->silence();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(session->stat(served(), &status));
    EXPECT_EQ(status.code, SftpSession::kNoConnection);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(session->connected());
    server->wake();
  }
  {
    const std::unique_ptr<SftpSession> session = connect(true, 60);
    ASSERT_TRUE(session);
    server->silence();
    std::thread giveUp([&session] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      session->giveUp();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(session->list(served(), &status));
    EXPECT_LT(timer.elapsed(), 3000);
    giveUp.join();
    server->wake();
  }
  {
    const std::unique_ptr<SftpSession> session = connect(true, 60);
    ASSERT_TRUE(session);
    server->dropSessions();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(session->stat(served(), &status));
    EXPECT_EQ(status.code, SftpSession::kNoConnection) << status.text.toStdString();
    EXPECT_LT(timer.elapsed(), 3000);
  }
}

// Every file below `folder` but the program's backups, with its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = QDir(folder).relativeFilePath(it.next());
    if (!file.startsWith(QStringLiteral("Vorlund-Backup/")))
      files.insert(file, readFile(folder + '/' + file));
  }
  return files;
}

// A commit into a server's game folder, with OpenSSH's extensions and with them denied: the files
// are named whole, what they replace is kept in the run's backup beside a journal written first,
// a commit that fails halfway leaves the folder as it was, and undo takes a run back exactly.
class RemoteTransactionTest : public SftpSessionTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SftpSessionTest::SetUp();
    if (!startServer(QString::fromUtf8(GetParam()))) GTEST_SKIP() << skipped.toStdString();
    for (const char* folder : {"Maps", "System"})
      ASSERT_TRUE(QDir().mkpath(served(QString::fromUtf8(folder))));
    writeFile(served(QStringLiteral("Maps/DM-Old.unr")), "the map before");
    writeFile(served(QStringLiteral("System/Keep.u")), "the game's own");
    writeFile(root.filePath(QStringLiteral("local/DM-Old.unr")),
              QByteArray("the add-on's map ").repeated(5000));
    writeFile(root.filePath(QStringLiteral("local/New.utx")), "its textures");
    before = filesOf(served());
    QString why;
    session = connect(true, 10, &why);
    ASSERT_TRUE(session) << why.toStdString();
  }
  bool extensionsDenied() const { return QByteArray(GetParam()).contains("posix-rename"); }

  QString commit(const QString& run) {
    RemoteTransaction transaction(*session, served().chopped(1), run);
    for (const auto& [relative, local] :
         {std::pair{"Maps/DM-Old.unr", "local/DM-Old.unr"}, std::pair{"Textures/New.utx", "local/New.utx"}})
      if (const QString why =
              transaction.stage(QString::fromUtf8(relative), root.filePath(QString::fromUtf8(local)));
          !why.isEmpty())
        return why;
    return transaction.commit();
  }
  QStringList stagedLeft() const {
    QStringList left;
    QDirIterator it(served(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (it.next().contains(PrivateNames::kServerStaged)) left << it.filePath();
    return left;
  }

  QMap<QString, QByteArray> before;
  std::unique_ptr<SftpSession> session;
};

TEST_P(RemoteTransactionTest, NamesEveryFileWholeKeepsWhatItReplacesAndIsUndoneExactly) {
  ASSERT_EQ(commit(QStringLiteral("2026-12-15_10-00-00")), QString());
  EXPECT_EQ(readFile(served(QStringLiteral("Maps/DM-Old.unr"))),
            readFile(root.filePath(QStringLiteral("local/DM-Old.unr"))));
  EXPECT_EQ(readFile(served(QStringLiteral("Textures/New.utx"))), QByteArray("its textures"));
  const QString run = served(QStringLiteral("Vorlund-Backup/2026-12-15_10-00-00/"));
  EXPECT_EQ(readFile(run + "Maps/DM-Old.unr"), QByteArray("the map before"));
  const QList<QByteArray> journal = readFile(run + "journal.txt").split('\n');
  ASSERT_EQ(journal.size(), 4);
  EXPECT_TRUE(journal[0].startsWith("replaced Maps/DM-Old.unr\t85000 ")) << journal[0].toStdString();
  EXPECT_TRUE(journal[1].startsWith("added Textures/New.utx\t12 ")) << journal[1].toStdString();
  EXPECT_EQ(journal[2], "named");  // the commit is whole
  EXPECT_EQ(stagedLeft(), QStringList{});
  // Replaced in one step where the server offers it; where not, moved aside first, never deleted.
  const QByteArray log = readFile(sftpLog());
  EXPECT_EQ(log.contains("posix-rename"), !extensionsDenied());
  EXPECT_EQ(log.contains("hardlink"), !extensionsDenied());

  const RemoteUndo::Outcome undone = RemoteUndo::undoNewest(*session, served().chopped(1));
  EXPECT_EQ(undone.why, QString());
  EXPECT_EQ(undone.kept, QStringList{});
  EXPECT_EQ(undone.run, QStringLiteral("2026-12-15_10-00-00"));
  EXPECT_EQ(undone.removed, 1);
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(filesOf(served()), before);
  EXPECT_FALSE(QFile::exists(run));
}

TEST_P(RemoteTransactionTest, ACommitThatFailsHalfwayLeavesTheFolderAsItWas) {
  // The second file cannot be kept in the backup: a file stands where its folder would go.
  writeFile(served(QStringLiteral("Textures/New.utx")), "textures before");
  writeFile(served(QStringLiteral("Vorlund-Backup/run/Textures")), "in the way");
  // An earlier archive of the same run went in whole: its lines stay in the run's journal.
  {
    RemoteTransaction earlier(*session, served().chopped(1), QStringLiteral("run"));
    ASSERT_EQ(earlier.stage(QStringLiteral("System/Extra.u"), root.filePath(QStringLiteral("local/New.utx"))),
              QString());
    ASSERT_EQ(earlier.commit(), QString());
  }
  const QByteArray journal = readFile(served(QStringLiteral("Vorlund-Backup/run/journal.txt")));
  ASSERT_TRUE(journal.startsWith("added System/Extra.u\t")) << journal.toStdString();
  before = filesOf(served());
  const QString why = commit(QStringLiteral("run"));
  EXPECT_TRUE(why.contains(QStringLiteral("is no folder"))) << why.toStdString();
  EXPECT_EQ(filesOf(served()), before);
  EXPECT_EQ(stagedLeft(), QStringList{});
  EXPECT_EQ(readFile(served(QStringLiteral("Vorlund-Backup/run/journal.txt"))), journal);
  EXPECT_FALSE(QFile::exists(served(QStringLiteral("Vorlund-Backup/run/Maps/DM-Old.unr"))));
}

// Files gone since the run: an added one is simply not there, a replaced one comes back.
TEST_P(RemoteTransactionTest, UndoPutsBackWhatWasReplacedWhateverBecameOfTheRunsFiles) {
  ASSERT_EQ(commit(QStringLiteral("run")), QString());
  ASSERT_TRUE(QFile::remove(served(QStringLiteral("Maps/DM-Old.unr"))));
  ASSERT_TRUE(QFile::remove(served(QStringLiteral("Textures/New.utx"))));
  const RemoteUndo::Outcome undone = RemoteUndo::undoNewest(*session, served().chopped(1));
  EXPECT_EQ(undone.kept, QStringList{});
  EXPECT_EQ(undone.restored, 1);
  EXPECT_EQ(filesOf(served()), before);
  // A file written since the run is not the run's to take back.
  ASSERT_EQ(commit(QStringLiteral("later")), QString());
  writeFile(served(QStringLiteral("Textures/New.utx")), "edited on the server");
  const RemoteUndo::Outcome kept = RemoteUndo::undoNewest(*session, served().chopped(1));
  EXPECT_EQ(kept.kept, QStringList{QStringLiteral("Textures/New.utx: changed since the run")});
  EXPECT_EQ(readFile(served(QStringLiteral("Textures/New.utx"))), QByteArray("edited on the server"));
  EXPECT_EQ(readFile(served(QStringLiteral("Maps/DM-Old.unr"))), QByteArray("the map before"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteTransactionTest,
                         ::testing::Values("", "-P posix-rename,fsync,hardlink"));

}  // namespace
