/*
 * Writes a file that appears under its final name only when complete. The constructor opens an
 * unnamed O_TMPFILE or, failing that, a hidden mkostemp name; writeAll fills it; commit links or
 * renames it onto the target; the destructor discards anything left uncommitted.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <utility>

#include "platform/numbered_error.h"

// EOPNOTSUPP, EISDIR or EINVAL mean no unnamed file can be made in this folder, so a hidden named
// one is used instead; any other error is raised.
AtomicFile::AtomicFile(const QString& folder, mode_t mode) : folder_(QFile::encodeName(folder)) {
  fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw errorFromErrno(errno, folder, true);
  QByteArray pattern = folder_ + "/.vorlund-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw errorFromErrno(errno, folder, true);
  namedPath_ = pattern;
  // mkostemp creates the file with 0600, so the mode less the umask is applied as open would have
  // done; umask can only be read by setting it, hence the restore. Mode 0666 under umask 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, mode & ~mask);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!namedPath_.isEmpty()) ::unlink(namedPath_.constData());
}

void AtomicFile::writeAll(const char* data, size_t length, const QString& target) {
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errorFromErrno(errno, target, false);
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// The status is taken before naming, so it describes the data as written. linkat will not replace
// an existing name, so on EEXIST the file first gets a hidden name and is then renamed over the
// target.
struct stat AtomicFile::commit(const QString& target) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw errorFromErrno(errno, target, false);
  const QByteArray name = QFile::encodeName(target);
  if (namedPath_.isEmpty()) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) throw errorFromErrno(errno, target, false);
      namedPath_ = linkUnderTemporaryName(self);
      renameOnto(name, target);
    }
  } else {
    renameOnto(name, target);
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw errorFromErrno(errno, target, false);
  return info;
}

// Candidate names count upward from the process id shifted into the upper 32 bits, written in base
// 36; taken names are skipped for up to 100 tries.
QByteArray AtomicFile::linkUnderTemporaryName(const QByteArray& self) {
  static uint64_t counter = static_cast<uint64_t>(::getpid()) << 32;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray candidate = folder_ + "/.vorlund-" + QByteArray::number(++counter, 36);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
      return candidate;
    if (errno != EEXIST) throw errorFromErrno(errno, QFile::decodeName(folder_), true);
  }
  throw errorFromErrno(EEXIST, QFile::decodeName(folder_), true);
}

// namedPath_ is cleared only after the rename succeeds, so after a failed rename the destructor
// still removes the hidden name.
void AtomicFile::renameOnto(const QByteArray& name, const QString& target) {
  // rename() replaces a symlink at the target name instead of following it.
  if (::rename(namedPath_.constData(), name.constData()) != 0) throw errorFromErrno(errno, target, false);
  namedPath_.clear();
}
