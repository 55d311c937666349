#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/remote/ssh_address.h"

// One SFTP conversation (version 3, with OpenSSH's extensions) with a server, spoken over a child
// `ssh -s … sftp` of the admin's own OpenSSH client: its ~/.ssh/config, agent, known_hosts and jump
// hosts. ssh runs in batch mode: it never asks for a password or about a host key, and an unknown
// host key is an error that says how to accept it. Every wait for the server is bounded: a server
// silent past the timeout is given up, the child killed, and every later call fails at once.
class SftpSession {
 public:
  struct Options {
    QString sshProgram = QStringLiteral("ssh");
    QStringList sshOptions;  // put before the address's own words (a test's "-F config")
    int timeoutSeconds = 30;
  };

  // How a request ended: `code` is the server's status (0 when it went well), `text` says why not.
  struct Status {
    uint32_t code = 0;
    QString text;
    bool ok() const { return code == 0; }
  };
  // The server's status codes this program tells apart.
  static constexpr uint32_t kOk = 0, kEof = 1, kNoSuchFile = 2, kPermissionDenied = 3, kFailure = 4,
                            kUnsupported = 8;
  // Beyond the server's codes: the connection is gone (lost, given up, or never made).
  static constexpr uint32_t kNoConnection = 0x10000;

  struct Attributes {
    std::optional<uint64_t> size;
    std::optional<uint32_t> permissions;  // with the file's type bits, as st_mode
    std::optional<uint32_t> modified;     // seconds since 1970
    bool isDirectory() const { return permissions && (*permissions & 0170000) == 0040000; }
    bool isRegularFile() const { return permissions && (*permissions & 0170000) == 0100000; }
  };
  struct Entry {
    QString name;
    Attributes attributes;
  };
  struct FileSystem {
    uint64_t blockSize = 0, blocksAvailable = 0;
    bool readOnly = false;
    uint64_t bytesAvailable() const { return blockSize * blocksAvailable; }
  };

  // Connects and agrees on the protocol; none, with why, when ssh cannot reach the server, its
  // host key is unknown or changed, the login is refused, or the server speaks no SFTP.
  static std::unique_ptr<SftpSession> open(const SshAddress& address, const Options& options, QString* why);
  ~SftpSession();
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  const SshAddress& address() const { return address_; }
  // Whether the server offers an extension ("posix-rename@openssh.com", "fsync@openssh.com",
  // "hardlink@openssh.com", "statvfs@openssh.com").
  bool offers(const QString& extension) const { return extensions_.contains(extension); }
  // Whether the connection still stands (not lost, not given up).
  bool connected() const { return child_.load() > 0 && !givenUp_.load(); }
  // Gives the server up: the child is killed now, whatever the server does; every later call
  // fails with kNoConnection. Safe from another thread.
  void giveUp();

  std::optional<Attributes> stat(const QString& path, Status* status);
  std::optional<Attributes> lstat(const QString& path, Status* status);
  std::optional<QList<Entry>> list(const QString& folder, Status* status);
  Status makeFolder(const QString& path);
  Status removeFolder(const QString& path);
  Status remove(const QString& path);
  // Renames replacing what `to` names, where the server offers posix-rename; elsewhere plain SFTP
  // rename, which refuses when `to` exists.
  Status rename(const QString& from, const QString& to);
  Status hardlink(const QString& from, const QString& to);
  std::optional<FileSystem> fileSystem(const QString& path, Status* status);

  // A file opened for writing: created, and with `exclusive` refused when it exists.
  std::optional<QByteArray> create(const QString& path, bool exclusive, uint32_t permissions, Status* status);
  std::optional<QByteArray> openForReading(const QString& path, Status* status);
  // A file opened for writing where it ends, created when missing, never cut.
  std::optional<QByteArray> openForAdding(const QString& path, Status* status);
  // Cuts the file to `size` bytes.
  Status truncate(const QString& path, uint64_t size);
  // Writes all of `data` from `offset`, many requests in flight at once.
  Status write(const QByteArray& handle, uint64_t offset, const QByteArray& data);
  // Up to `length` bytes from `offset`; empty at the end of the file.
  std::optional<QByteArray> read(const QByteArray& handle, uint64_t offset, uint32_t length, Status* status);
  // The whole file at `path`; none (with why) when it cannot be read, is no regular file (a link,
  // a FIFO), or is larger than `limit` (status kFailure, "too large").
  std::optional<QByteArray> readWhole(const QString& path, uint64_t limit, Status* status);
  // Puts what was written on the server's disk (fsync@openssh.com; where not offered, kUnsupported).
  Status sync(const QByteArray& handle);
  Status close(const QByteArray& handle);

 private:
  SftpSession(SshAddress address, Options options);
  bool start(QString* why);
  QString whyNotReached(const QString& said) const;

  uint32_t send(uint8_t type, const QByteArray& body);
  // The reply to request `id`: its type and body; none when the connection failed.
  struct Reply {
    uint8_t type = 0;
    QByteArray body;
  };
  std::optional<Reply> receive(uint32_t id);
  std::optional<Reply> readPacket(QString* why);
  std::optional<Reply> request(uint8_t type, const QByteArray& body);
  Status statusOf(const std::optional<Reply>& reply) const;
  Status lost(const QString& why);
  std::optional<Attributes> attributes(uint8_t type, const QString& path, Status* status);
  std::optional<QByteArray> openFile(const QString& path, uint32_t flags, uint32_t permissions,
                                     Status* status);
  Status extended(const QString& name, const QByteArray& arguments);
  bool readExactly(char* into, size_t length);
  bool writeAll(const QByteArray& bytes);
  QString childSaid();

  const SshAddress address_;
  const Options options_;
  std::atomic<pid_t> child_{-1};
  std::atomic<bool> givenUp_{false};
  int socket_ = -1;  // the child's standard input and output
  int errors_ = -1;  // the child's standard error
  uint32_t nextId_ = 1;
  QStringList extensions_;
  QString lostWhy_;
  bool timedOut_ = false;  // the server left a call unanswered past the timeout
  QByteArray errorText_;   // what the child said on its standard error
};
