/*
 * Opens the path without following a final link or waiting on a FIFO, checks through that same
 * descriptor that it is a regular file within `limit`, then reads it whole; every failure fills
 * `why` instead of raising.
 */
#include "engine/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

BoundedRead readBounded(const QString& path, int64_t limit) {
  BoundedRead read;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as absent; a refused or looping open still means something is
    // there.
    read.exists = errno != ENOENT;
    read.why =
        errno == ELOOP ? QStringLiteral("a symbolic link") : QString::fromLocal8Bit(std::strerror(errno));
    return read;
  }
  read.exists = true;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    read.why = QStringLiteral("not a regular file");
    return read;
  }
  if (info.st_size > limit) {
    ::close(fd);
    read.why = QStringLiteral("too large");
    return read;
  }
  // Sized from fstat, so a file that grew afterwards is read only up to that size.
  QByteArray bytes(static_cast<qsizetype>(info.st_size), '\0');
  qsizetype have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, static_cast<size_t>(bytes.size() - have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.why = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      return read;
    }
    if (n == 0) break;
    have += n;
  }
  ::close(fd);
  bytes.truncate(have);  // a file that shrank while it was read is read as it is now
  read.bytes = std::move(bytes);
  return read;
}
