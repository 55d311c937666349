#pragma once

#include <sys/types.h>

#include <QString>
#include <memory>

#include "support/ssh_server.h"

// A folder of a server reached by SSH, mounted with sshfs as a LAN server's game folder is: Debian's
// OpenSSH server on the loopback address with a key made for the test, and sshfs with the options
// the README gives. Everything it starts and mounts ends with it.
class SshShare {
 public:
  // Serves `served` and mounts it at `mountPoint` (both made if missing; `work` holds the keys and
  // the server's settings). Null, with why in `whyNot`, where sshd, sshfs or FUSE cannot run.
  static std::unique_ptr<SshShare> start(const QString& work, const QString& served,
                                         const QString& mountPoint, QString* whyNot);
  ~SshShare();
  SshShare(const SshShare&) = delete;
  SshShare& operator=(const SshShare&) = delete;

  const QString& mountPoint() const { return mountPoint_; }
  const QString& served() const { return served_; }

  // The client's connection drops: calls into the mount fail with "Transport endpoint is not
  // connected", as when the link to a server goes.
  void dropConnection();
  // Mounts the served folder again after a drop.
  bool remount(QString* whyNot);
  // The server stops answering, as one switched off mid-run: calls into the mount wait.
  void silenceServer();
  void wakeServer();

 private:
  SshShare() = default;
  bool mount(QString* whyNot);
  void unmount();

  std::unique_ptr<SshServer> server_;
  QString work_, served_, mountPoint_;
  pid_t client_ = -1;  // sshfs, in the foreground
};
