#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <memory>

// Debian's OpenSSH server on the loopback address, with a host key and a login key made for the
// test, as a LAN server's machine: for sshfs mounts and for Vorlund's own ssh:// destinations.
// Everything it starts ends with it.
class SshServer {
 public:
  // Starts sshd with `sftp` as its SFTP subsystem ("internal-sftp", or "/usr/lib/openssh/sftp-server"
  // with its options); `work` holds the keys, the settings and the logs. Null, with why in
  // `whyNot`, where sshd cannot run.
  static std::unique_ptr<SshServer> start(const QString& work, const QString& sftp, QString* whyNot);
  // The same with OpenSSH's sftp-server as the subsystem, run with `options` ("-R", "-P
  // posix-rename@openssh.com"); with `sftpLog`, what it does is logged there (-l INFO).
  static std::unique_ptr<SshServer> startSftpServer(const QString& work, const QString& options,
                                                    const QString& sftpLog, QString* whyNot);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  int port() const { return port_; }
  // The login name the test's key opens.
  QString login() const;
  QString keyFile() const { return work_ + QStringLiteral("/key"); }
  // The server's log: sshd's and its SFTP subsystem's.
  QString log() const { return work_ + QStringLiteral("/ssh.log"); }
  // An ssh_config for a client of this server: the test's key, batch mode, and the server's host
  // key known (`knowHostKey`) or not at all.
  QString clientConfig(bool knowHostKey) const;
  // Waits until the server takes connections (it may still be starting). False when it never did.
  bool waitUntilListening() const;
  // The server stops answering, as one switched off mid-run: it and its sessions are stopped (a
  // new connection is taken by the kernel, and then nothing answers).
  void silence();
  void wake();
  // Every session's connection drops, as when the link to the server goes; the server listens on.
  void dropSessions();

 private:
  SshServer() = default;
  QString work_;
  int port_ = 0;
  pid_t server_ = -1;  // the listening sshd
  bool silenced_ = false;
};

// Starts `program` with `arguments`, its output to `log`, in a session of its own (a signal to the
// test's process group does not reach it); its pid, or -1.
pid_t spawnQuietly(const QString& program, const QStringList& arguments, const QString& log);
// Kills a process spawned so, and waits for it.
void endSpawned(pid_t& pid);
// The last lines of a log, for a message.
QString lastLinesOf(const QString& log);
