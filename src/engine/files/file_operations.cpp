/*
 * Implements the file operations on raw descriptors and raises NumberedError, either from errno or
 * with a chosen ErrorNumber. Copies go through AtomicFile, so a target appears only when complete,
 * and each copy's byte count is checked against the source's size. copyBelowInto walks a relative
 * path one folder at a time without following links. A move renames where it can; otherwise it
 * makes a synced copy and then removes the original. The helpers at the end (readAt, writeAll, the
 * free-space and identity checks) return results instead of raising.
 */
#include "engine/files/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/files/atomic_file.h"
#include "engine/numbered_error.h"

namespace FileOperations {
namespace {
QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Closes its descriptor when it goes out of scope, so every early throw below releases it; a
// negative value is kept but never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// The new file takes the source's permission bits, with the umask still applied. When `durable` is
// set, the data is synced before the file gets its name and the folder is synced after it, so the
// name does not reach the disk ahead of the data.
void copyReplacing(const QString& from, const QString& to, bool durable) {
  Fd source(::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw errorFromErrno(errno, from, false);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) throw errorFromErrno(errno, from, false);

  const FolderHandle folder(QFileInfo(to).path());
  AtomicFile target(folder, info.st_mode & 07777);
  std::vector<char> buffer(64 * 1024);
  off_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errorFromErrno(errno, from, false);
    if (n == 0) break;
    target.writeAll(buffer.data(), static_cast<size_t>(n), to);
    copied += n;
  }
  // A source that grew or shrank during the copy is refused instead of installed: a file truncated
  // midway yields fewer bytes than st_size.
  if (copied != info.st_size)
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1 changed while it was copied").arg(from));
  if (durable) target.flush(to);
  target.commit(QFileInfo(to).fileName());
  if (durable) folder.flush();
}

namespace {
// The body of copyInto, from an open file (`from` names it in messages).
void copyFrom(const Fd& source, const QString& from, const QString& folder, const QString& name,
              uint64_t size) {
  const FolderHandle handle(folder);
  const QString targetPath = folder + QLatin1Char('/') + name;
  // freeSpaceIn gives UINT64_MAX when the space is unknown, so the check then passes; 100 free
  // 4096-byte blocks allow 409600 bytes.
  const uint64_t available = freeSpaceIn(folder);
  if (size > available)
    throw NumberedError(ErrorNumber::DiskFull,
                        QStringLiteral("not enough free space for %1 (%2 bytes needed, %3 free)")
                            .arg(targetPath)
                            .arg(size)
                            .arg(available));
  // Written under its staged name from the start; if anything below throws, the AtomicFile removes
  // it.
  AtomicFile target(handle, 0666, name);
  uint64_t copied = 0;
  bool kernelCopies = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (kernelCopies) {
      // The kernel copies up to 1 GiB per call and the bytes bypass writeAll, so target.digest()
      // gives none for such a copy.
      n = ::copy_file_range(source.get(), nullptr, target.fd(), nullptr, 1 << 30, 0);
      // These errors mean the kernel cannot copy between these two files; the failed call copied
      // nothing, so the same step is retried with read and write.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
        kernelCopies = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errorFromErrno(errno, targetPath, false);
    } else {
      buffer.resize(256 * 1024);
      n = ::read(source.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errorFromErrno(errno, from, false);
      target.writeAll(buffer.data(), static_cast<size_t>(n), targetPath);
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    // Stops once more than `size` bytes have arrived, so a growing source ends the loop and is
    // refused by the size check below.
    if (copied > size) break;
  }
  if (copied != size)
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1 changed while it was copied").arg(from));
  // The disk starts on a large copy now; the sync before the archive's files are named has less to
  // wait for. Small ones are left to that sync.
  if (size >= 256 * 1024) ::sync_file_range(target.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  target.commit(name);
}
}  // namespace

void copyInto(const QString& from, const QString& folder, const QString& name, uint64_t size) {
  const Fd source(::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw errorFromErrno(errno, from, false);
  copyFrom(source, from, folder, name, size);
}

void copyBelowInto(const QString& root, const QString& relative, const QString& folder, const QString& name) {
  const QString from = root + QLatin1Char('/') + relative;
  const auto refused = [&from](const QString& why) {
    return NumberedError(ErrorNumber::PathFileAccess, from + QStringLiteral(": ") + why);
  };
  // Each folder below `root` opened from the one before, never through a link.
  auto at = std::make_unique<Fd>(::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at->get() < 0) throw errorFromErrno(errno, root, false);
  // Empty parts are skipped, so "a//b/" walks a, then b.
  const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // Only plain names are walked, so the path cannot climb out of `root` by name.
    if (parts[i] == QLatin1String("..") || parts[i] == QLatin1String("."))
      throw refused(QStringLiteral("not a path below ") + root);
    const bool last = i + 1 == parts.size();
    // Each step before the last must be a folder, and O_NOFOLLOW makes a symlink at any step fail
    // with ELOOP. The last step opens without waiting, so a FIFO there does not block.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    auto next = std::make_unique<Fd>(::openat(at->get(), encoded(parts[i]).constData(), flags));
    if (next->get() < 0)
      throw errno == ELOOP || errno == ENOTDIR
          ? refused(QStringLiteral("a link or something other than a folder "
                                   "lies on the way: not followed"))
          : errorFromErrno(errno, from, false);
    // The previous folder's descriptor is closed here, when its Fd is replaced.
    at = std::move(next);
  }
  struct stat info {};
  if (::fstat(at->get(), &info) != 0) throw errorFromErrno(errno, from, false);
  // The type is checked on the open descriptor, so the check and the copy concern the same file.
  if (!S_ISREG(info.st_mode)) throw refused(QStringLiteral("not a regular file"));
  // Read as any file from here on: the descriptor was opened not to wait.
  ::fcntl(at->get(), F_SETFL, ::fcntl(at->get(), F_GETFL) & ~O_NONBLOCK);
  // The size read here is what copyFrom must copy exactly.
  copyFrom(*at, from, folder, name, static_cast<uint64_t>(info.st_size));
}

void moveReplacing(const QString& from, const QString& to) {
  // Whether the original can go is known before anything is copied: a copy that cannot be followed
  // by removing the original would leave the archive in both places.
  requireWritable(from);
  const QString folder = QFileInfo(from).absolutePath();
  // Removing the original changes the folder's entries, so the folder must be writable and
  // searchable.
  if (::access(encoded(folder).constData(), W_OK | X_OK) != 0)
    throw NumberedError(ErrorNumber::PathFileAccess,
                        folder + QStringLiteral(": the folder is read-only, so ") +
                            QFileInfo(from).fileName() + QStringLiteral(" cannot be moved out of it"));
  // On one file system the rename replaces `to` in one step, and no copy is needed.
  if (::rename(encoded(from).constData(), encoded(to).constData()) == 0) return;
  // Only EXDEV (a different file system) falls through to copying. ENOENT is reported against
  // `from`, and any other error against `to`.
  if (errno != EXDEV) throw errorFromErrno(errno, errno == ENOENT ? from : to, false);
  copyReplacing(from, to, true);
  removeFile(from);
}

bool sameFileSystem(const QString& a, const QString& b) {
  struct stat first {
  }, second{};
  return ::stat(encoded(a).constData(), &first) == 0 && ::stat(encoded(b).constData(), &second) == 0 &&
         first.st_dev == second.st_dev;
}

// syncfs puts the whole file system that holds `folder` on the disk, not only that folder.
void syncFileSystem(const QString& folder) {
  Fd handle(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) throw errorFromErrno(errno, folder, true);
  if (::syncfs(handle.get()) != 0) throw errorFromErrno(errno, folder, true);
}

// A file replaced by a rename differs in inode, and one rewritten in place differs in size or
// times. A chmod changes only ctime, which is compared as well.
bool isUnchanged(const QString& path, const struct stat& was) {
  struct stat now {};
  if (::stat(encoded(path).constData(), &now) != 0) return false;
  return now.st_dev == was.st_dev && now.st_ino == was.st_ino && now.st_size == was.st_size &&
         now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

void requireWritable(const QString& path) {
  struct stat info {};
  if (::stat(encoded(path).constData(), &info) != 0) throw errorFromErrno(errno, path, false);
  // The owner's write bit decides, also for root, who could delete anything.
  const bool writable = info.st_uid == ::geteuid() ? (info.st_mode & S_IWUSR) != 0
                                                   : ::access(encoded(path).constData(), W_OK) == 0;
  if (!writable)
    throw NumberedError(ErrorNumber::PathFileAccess, path + QStringLiteral(": the file is read-only"));
}

void removeFile(const QString& path) {
  // unlink needs only a writable folder, so without this check a read-only file would be removed.
  requireWritable(path);
  if (::unlink(encoded(path).constData()) != 0) throw errorFromErrno(errno, path, false);
}

void ensureFolder(const QString& folder) {
  const QByteArray path = encoded(folder);
  struct stat info {};
  // An existing folder is accepted as it is; anything else at that path raises ENOTDIR.
  if (::stat(path.constData(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw errorFromErrno(ENOTDIR, folder, true);
    return;
  }
  // mkdir runs only for a missing path and makes a single level. An EEXIST from it is let pass.
  if (errno != ENOENT || (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST))
    throw errorFromErrno(errno, folder, true);
}

// Reads exactly `length` bytes at `offset` without moving the file position, looping over short
// reads. It gives false on an error or an early end of file: asking 100 bytes at 950 of a
// 1000-byte file gets 50, then 0.
bool readAt(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

int openRegularFile(const QString& path) {
  // Without waiting: opening a FIFO for reading would otherwise wait for a writer for ever.
  const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw errorFromErrno(errno, path, false);
  struct stat info {};
  // If fstat fails, info stays zeroed, so a mode of 0 marks that case and its errno is raised. A
  // successful fstat of a non-regular file raises InvalidFileFormat.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    if (!S_ISREG(info.st_mode) && info.st_mode != 0)
      throw NumberedError(ErrorNumber::InvalidFileFormat,
                          QStringLiteral("%1 is not a regular file").arg(path));
    throw errorFromErrno(error, path, false);
  }
  // Reads wait for data as usual from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller owns the returned descriptor and must close it.
  return fd;
}

bool sameFolder(const QString& a, const QString& b) {
  // The canonical path of a missing path is empty, so a missing folder never matches, not even
  // itself.
  const QString left = QFileInfo(a).canonicalFilePath();
  return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

uint64_t freeSpaceIn(const QString& folder) {
  struct statvfs info {};
  // A folder that cannot be examined reports UINT64_MAX, so free-space checks do not refuse on it.
  if (::statvfs(encoded(folder).constData(), &info) != 0) return UINT64_MAX;
  return freeSpaceFrom(info.f_blocks, info.f_bavail, info.f_frsize);
}

uint64_t freeSpaceFrom(uint64_t totalBlocks, uint64_t availableBlocks, uint64_t blockSize) {
  // A file system that reports no blocks is given UINT64_MAX. Otherwise the result is the blocks
  // left to unprivileged users times the fragment size: 1000 × 4096 = 4096000.
  if (totalBlocks == 0) return UINT64_MAX;
  return availableBlocks * blockSize;
}

int writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, data, length);
    if (done < 0 && errno == EINTR) continue;
    // Returns 0 or an errno value instead of raising; a write that takes no bytes counts as
    // ENOSPC, so the loop cannot spin.
    if (done <= 0) return done < 0 ? errno : ENOSPC;
    data += done;
    length -= static_cast<size_t>(done);
  }
  return 0;
}

}  // namespace FileOperations
