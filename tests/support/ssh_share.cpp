/*
 * Serves a folder through an SshServer with internal-sftp and mounts it with sshfs at a mount
 * point, as a network share for tests. start checks for sshfs and /dev/fuse, starts the server,
 * and mounts. A mount counts as done only once statfs reports a FUSE file system at the mount
 * point. The sshfs process is kept in client_, so killing it drops the connection, and unmount,
 * remount and the destructor all go through endSpawned on it. Server silence and wake are passed
 * through to the SshServer.
 */
#include "support/ssh_share.h"

#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <chrono>
#include <thread>

namespace {
// The file-system type number Linux's statfs reports for FUSE mounts.
constexpr long kFuseMagic = 0x65735546;

bool isFuseMount(const QString& folder) {
  struct statfs fs {};
  return ::statfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_type == kFuseMagic;
}
}  // namespace

std::unique_ptr<SshShare> SshShare::start(const QString& work, const QString& served,
                                          const QString& mountPoint, QString* whyNot) {
  if (QStandardPaths::findExecutable(QStringLiteral("sshfs")).isEmpty()) {
    *whyNot = QStringLiteral("sshfs is not installed");
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *whyNot = QStringLiteral("FUSE cannot be used here (/dev/fuse)");
    return nullptr;
  }
  std::unique_ptr<SshShare> share(new SshShare);
  share->server_ = SshServer::start(work, QStringLiteral("internal-sftp"), whyNot);
  // The SshServer fills whyNot itself when it cannot start.
  if (!share->server_) return nullptr;
  share->work_ = work;
  share->served_ = served;
  share->mountPoint_ = mountPoint;
  for (const QString& folder : {served, mountPoint}) QDir().mkpath(folder);
  // On failure the half-built share is destroyed, and its destructor unmounts and stops the
  // server.
  if (!share->mount(whyNot)) return nullptr;
  return share;
}

// Mounts with the README's options, tried until the server listens (it may still be starting).
bool SshShare::mount(QString* whyNot) {
  const QString log = work_ + QStringLiteral("/sshfs.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // -f keeps sshfs in the foreground, so client_ is the process that holds the mount; reconnect
    // lets it reconnect after a dropped connection.
    client_ = spawnQuietly(QStandardPaths::findExecutable(QStringLiteral("sshfs")),
                           {"-f", "-p", QString::number(server_->port()), "-o",
                            "IdentityFile=" + server_->keyFile() +
                                ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                                "BatchMode=yes,LogLevel=ERROR,reconnect,ServerAliveInterval=15",
                            server_->login() + "@127.0.0.1:" + served_, mountPoint_},
                           log);
    // Each try checks up to 20 times, 100 ms apart (about 2 s). If sshfs exits early, it is reaped
    // and client_ becomes -1, so the next try starts fresh until the 10-second deadline.
    for (int i = 0; i < 20; ++i) {
      if (isFuseMount(mountPoint_)) return true;
      int status = 0;
      if (::waitpid(client_, &status, WNOHANG) == client_) {
        client_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A client that is still running without a mount is killed before the next try.
    endSpawned(client_);
  }
  *whyNot = QStringLiteral("sshfs could not mount the test's server: ") + lastLinesOf(log) +
            QStringLiteral(" / ") + lastLinesOf(server_->log());
  return false;
}

void SshShare::unmount() {
  // The client is killed first, then the mount point is detached lazily, so a busy mount does not
  // block.
  endSpawned(client_);
  ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

// Only the sshfs process is killed; the mount point stays mounted but no longer connected.
void SshShare::dropConnection() { endSpawned(client_); }

bool SshShare::remount(QString* whyNot) {
  unmount();
  return mount(whyNot);
}

void SshShare::silenceServer() { server_->silence(); }

void SshShare::wakeServer() { server_->wake(); }

SshShare::~SshShare() {
  // Unmounted before the server goes, so no live client is left talking to a dead server.
  unmount();
  server_.reset();
}
