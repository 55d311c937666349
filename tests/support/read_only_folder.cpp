/*
 * Makes a folder refuse writes for as long as a ReadOnlyFolder lives, and mounts a size-limited
 * tmpfs for as long as a SmallDisk lives; each destructor undoes what its constructor did. Neither
 * one throws: a failure is kept in why_, so a test checks active() before it relies on the effect.
 * ReadOnlyFolder judges success by actually trying to write, not by what the mount or chmod calls
 * returned.
 */
#include "support/read_only_folder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {
QByteArray enc(const QString& path) { return QFile::encodeName(path); }

// A write counts as refused when the probe file cannot be created, so a folder that does not exist
// also reads as refusing writes; a successful probe is removed again.
bool refusesWrites(const QString& folder) {
  const QByteArray probe = enc(folder + QStringLiteral("/.probe"));
  const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY, 0600);
  if (fd < 0) return true;
  ::close(fd);
  ::unlink(probe.constData());
  return false;
}
}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : folder_(folder) {
  if (::geteuid() == 0) {
    // Root writes through permission bits, so root needs a mount. The folder is first bind-mounted
    // onto itself, because only an existing bind mount can be remounted with the read-only flag.
    if (::mount(enc(folder).constData(), enc(folder).constData(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = QStringLiteral("bind mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    // Set before the remount, so the destructor detaches the bind mount even when the read-only
    // step fails.
    mounted_ = true;
    if (::mount(nullptr, enc(folder).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      why_ = QStringLiteral("read-only remount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
  } else {
    ::chmod(enc(folder).constData(), 0555);
  }
  // The probe alone decides whether the folder is active, for both the mount path and the chmod
  // path.
  active_ = refusesWrites(folder);
  if (!active_ && why_.isEmpty()) why_ = QStringLiteral("the folder still accepts writes");
}

// Only the mechanism the constructor used is undone: the bind mount is detached, or otherwise the
// folder goes back to 0755.
ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_)
    ::umount2(enc(folder_).constData(), MNT_DETACH);
  else
    ::chmod(enc(folder_).constData(), 0755);
}

SmallDisk::SmallDisk(const QString& folder, long bytes) : folder_(folder) {
  if (::geteuid() != 0) {
    why_ = QStringLiteral("mounting a small tmpfs needs root");
    return;
  }
  // The tmpfs size option in bytes; for example, a bytes value of 4096 gives "size=4096".
  const QByteArray options = "size=" + QByteArray::number(static_cast<qlonglong>(bytes));
  if (::mount("tmpfs", enc(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
    why_ = QStringLiteral("tmpfs mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(enc(folder_).constData(), MNT_DETACH);
}
