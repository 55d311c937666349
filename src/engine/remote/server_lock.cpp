#include "engine/remote/server_lock.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1Char>
#include <optional>
#include <utility>

#include "engine/files/private_names.h"
#include "engine/remote/sftp_session.h"

namespace {

// Makes the lock file holding `owner`; false with `status` when it is there or cannot be made.
bool makeLock(SftpSession& session, const QString& path, const QByteArray& owner,
              SftpSession::Status* status) {
  const std::optional<QByteArray> handle = session.create(path, true, 0644, status);
  if (!handle) return false;
  *status = session.write(*handle, 0, owner);
  const SftpSession::Status closed = session.close(*handle);
  if (status->ok()) *status = closed;
  if (status->ok()) return true;
  session.remove(path);
  return false;
}

}  // namespace

ServerLock::ServerLock(SftpSession& session, QString path, QByteArray owner)
    : session_(session), path_(std::move(path)), owner_(std::move(owner)) {}

ServerLock::~ServerLock() {
  // Only while it is still ours: a lock taken from us as a leftover belongs to the run that took it.
  SftpSession::Status status;
  if (session_.readWhole(path_, 4096, &status) == owner_) session_.remove(path_);
}

std::unique_ptr<ServerLock> ServerLock::take(SftpSession& session, const QString& folder, QString* why) {
  const QString backups = folder + QStringLiteral("/Vorlund-Backup");
  const QString path = backups + QStringLiteral("/.vorlund-lock");
  const QString shown = session.address().shown() + QStringLiteral("/Vorlund-Backup/.vorlund-lock");
  SftpSession::Status status;
  if (!session.stat(backups, &status)) {
    if (status.code != SftpSession::kNoSuchFile || !(status = session.makeFolder(backups)).ok()) {
      *why = session.address().shown() + QStringLiteral("/Vorlund-Backup: ") + status.text;
      return nullptr;
    }
  }
  const QByteArray owner = PrivateNames::next(PrivateNames::kServerLock).toUtf8();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (makeLock(session, path, owner, &status))
      return std::unique_ptr<ServerLock>(new ServerLock(session, path, owner));
    // Held: by a run that goes on, or left by one that ended.
    SftpSession::Status read;
    const std::optional<SftpSession::Attributes> there = session.lstat(path, &read);
    const std::optional<QByteArray> holder = there ? session.readWhole(path, 4096, &read) : std::nullopt;
    if (!there || !holder) break;
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(there->modified.value_or(0));
    if (!PrivateNames::isLeftover(QString::fromUtf8(*holder), modified)) {
      *why = shown + QStringLiteral(": another run of Vorlund works there (") +
             QString::fromUtf8(holder->mid(PrivateNames::kServerLock.size())) +
             QStringLiteral("); if none does, remove that file");
      return nullptr;
    }
    session.remove(path);
  }
  *why = shown + QStringLiteral(": ") + status.text;
  return nullptr;
}
