/*
 * Builds a FileIdentity from stat results: of() follows a final symlink and at() does not. It
 * round-trips the identity through colon-separated text. The modification time is folded into one
 * count of nanoseconds.
 */
#include "engine/files/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace {
FileIdentity identityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
}  // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::optional<FileIdentity> FileIdentity::at(int dirFd, const char* name) {
  struct stat info {};
  if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return identityOf(info);
}

QString FileIdentity::text() const {
  return QStringLiteral("%1:%2:%3:%4")
      .arg(static_cast<qulonglong>(device))
      .arg(static_cast<qulonglong>(inode))
      .arg(static_cast<qlonglong>(size))
      .arg(static_cast<qlonglong>(modifiedNs));
}

std::optional<FileIdentity> FileIdentity::fromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  // Exactly four fields are required, so a text with one colon too many or too few is refused.
  if (parts.size() != 4) return std::nullopt;
  bool ok[4] = {};
  FileIdentity identity;
  identity.device = static_cast<dev_t>(parts[0].toULongLong(&ok[0]));
  identity.inode = static_cast<ino_t>(parts[1].toULongLong(&ok[1]));
  identity.size = parts[2].toLongLong(&ok[2]);
  identity.modifiedNs = parts[3].toLongLong(&ok[3]);
  // If any one field fails to parse as a number, the whole text is invalid and not half-filled.
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) return std::nullopt;
  return identity;
}
