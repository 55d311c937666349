#include "engine/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/files/private_names.h"
#include "engine/files/process_id.h"
#include "engine/numbered_error.h"

namespace {
// The process's open files as a folder: linking "/proc/self/fd/N" gives an unnamed file a name.
// -1 where there is no /proc; unnamed files are then not used.
// Opened again in a forked child: the parent's handle would name the parent's files. Files are
// written on two threads at once, hence the lock.
int procFds() {
  static std::mutex mutex;
  static pid_t opener = 0;
  static int fd = -1;
  const std::lock_guard<std::mutex> lock(mutex);
  if (opener != processId()) {
    if (fd >= 0) ::close(fd);
    fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    opener = processId();
  }
  return fd;
}

// A hidden name that tells a later run whose it was, should this process die before renaming it.
QByteArray nextTemporaryName() { return QFile::encodeName(PrivateNames::next(PrivateNames::kTemporary)); }
}  // namespace

FolderHandle::FolderHandle(const QString& folder)
    : fd_(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)), path_(folder) {
  if (fd_ < 0) throw errorFromErrno(errno, folder, true);
}

FolderHandle::~FolderHandle() { ::close(fd_); }

void FolderHandle::flush() const {
  // The handle itself is a path handle; the folder is opened for reading to be synced.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw errorFromErrno(errno, path_, true);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) throw errorFromErrno(error, path_, true);
}

void AtomicFile::flush(const QString& target) {
  if (::fsync(fd_) != 0) throw errorFromErrno(errno, target, false);
}

AtomicFile::AtomicFile(const FolderHandle& folder, mode_t mode, const QString& privateName)
    : folder_(folder) {
  if (!privateName.isEmpty()) {
    const QByteArray name = QFile::encodeName(privateName);
    fd_ = ::openat(folder.fd(), name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) throw errorFromErrno(errno, folder.path() + QLatin1Char('/') + privateName, false);
    namedTemporary_ = name;
    return;
  }
  if (procFds() >= 0) {
    fd_ = ::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw errorFromErrno(errno, folder.path(), true);
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const QByteArray name = nextTemporaryName();
    fd_ = ::openat(folder.fd(), name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0)
      namedTemporary_ = name;
    else if (errno != EEXIST)
      throw errorFromErrno(errno, folder.path(), true);
  }
  if (fd_ < 0) throw errorFromErrno(EEXIST, folder.path(), true);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!namedTemporary_.isEmpty()) ::unlinkat(folder_.fd(), namedTemporary_.constData(), 0);
}

void AtomicFile::writeAll(const char* data, size_t length, const QString& target) {
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errorFromErrno(errno, target, false);
    digest_.add(data, static_cast<size_t>(n));
    data += n;
    length -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  if (written_ - startedWriteback_ >= kWritebackStep) startWriteback();
}

std::optional<QByteArray> AtomicFile::digest() const {
  struct stat info {};
  if (fd_ < 0) return committedDigest_;
  if (::fstat(fd_, &info) != 0 || static_cast<uint64_t>(info.st_size) != written_) return std::nullopt;
  return digest_.text();
}

void AtomicFile::startWriteback() {
  // Asks the kernel to start putting what is written on the disk now, without waiting for it:
  // the disk works while the next blocks are inflated, and a later sync has less left to do.
  // Small files are left to that sync: one request each would cost more than it saves.
  if (written_ - startedWriteback_ >= kSmallFile)
    ::sync_file_range(fd_, static_cast<off_t>(startedWriteback_),
                      static_cast<off_t>(written_ - startedWriteback_), SYNC_FILE_RANGE_WRITE);
  startedWriteback_ = written_;
}

void AtomicFile::commit(const QString& name) {
  startWriteback();
  const QString target = folder_.path() + QLatin1Char('/') + name;
  const QByteArray encoded = QFile::encodeName(name);
  if (namedTemporary_ == encoded) {
    namedTemporary_.clear();  // written under its own name from the start
  } else if (namedTemporary_.isEmpty()) {
    const QByteArray self = QByteArray::number(fd_);
    if (::linkat(procFds(), self.constData(), folder_.fd(), encoded.constData(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) throw errorFromErrno(errno, target, false);
      namedTemporary_ = linkUnderTemporaryName();
      renameOnto(encoded, target);
    }
  } else {
    renameOnto(encoded, target);
  }
  committedDigest_ = digest();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw errorFromErrno(errno, target, false);
}

QByteArray AtomicFile::linkUnderTemporaryName() {
  const QByteArray self = QByteArray::number(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray candidate = nextTemporaryName();
    if (::linkat(procFds(), self.constData(), folder_.fd(), candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
      return candidate;
    if (errno != EEXIST) throw errorFromErrno(errno, folder_.path(), true);
  }
  throw errorFromErrno(EEXIST, folder_.path(), true);
}

void AtomicFile::renameOnto(const QByteArray& name, const QString& target) {
  // A rename replaces a symlink at the target name instead of following it.
  if (::renameat(folder_.fd(), namedTemporary_.constData(), folder_.fd(), name.constData()) != 0)
    throw errorFromErrno(errno, target, false);
  namedTemporary_.clear();
}
