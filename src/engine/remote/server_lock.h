#pragma once

#include <QString>
#include <memory>

class SftpSession;

// One run of ours at a time in a game folder on a server, as the backups folder's lock is on a disk:
// the file Vorlund-Backup/.vorlund-lock there, made only where it is not (an exclusive create),
// holding the name of the process that made it. A lock whose process ended (on this computer), or
// another computer's untouched for a day, is a leftover and goes. Removed when this object goes.
class ServerLock {
 public:
  // The lock of `folder` on the server, or none with why (another run holds it, or it cannot be
  // made).
  static std::unique_ptr<ServerLock> take(SftpSession& session, const QString& folder, QString* why);
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  ServerLock(SftpSession& session, QString path, QByteArray owner);
  SftpSession& session_;
  const QString path_;
  const QByteArray owner_;  // what the lock file holds
};
