/*
 * Holds the destination folder open by a descriptor for the whole run and checks that the
 * configured path still leads to it, by device, inode and, when known, mount id. The constructor
 * opens the folder and records its identity. When the /proc/self/fd path of that descriptor
 * resolves to the same folder, root() switches to it, and shown() turns that root back into the
 * configured path in messages. whyNotUsable() reports, in turn, the open error, whyMoved() and the
 * game-folder check. Folders made during the run are collected under a mutex and removed deepest
 * first afterwards; shareBackups() takes a shared flock on the held descriptor.
 */
#include "engine/install/destination_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/install/game_folder.h"

DestinationFolder::DestinationFolder(QString path, Kind kind)
    : path_(std::move(path)), kind_(kind), root_(path_) {
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    openError_ = whyUnreachable(path_, errno);
    return;
  }
  // An empty path with AT_EMPTY_PATH stats the descriptor itself, so the identity kept is that of
  // the folder actually opened, not of whatever the path names later.
  if (!identityOf(fd_, "", AT_EMPTY_PATH, identity_)) {
    openError_ = path_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  // Paths through the process's own descriptor resolve to the held folder whatever its path does.
  const QString held = QStringLiteral("/proc/self/fd/%1").arg(fd_);
  Identity throughProc;
  // The /proc path is used only when it names the same device and inode; otherwise root_ stays the
  // configured path.
  if (identityOf(AT_FDCWD, QFile::encodeName(held).constData(), 0, throughProc) &&
      throughProc.device == identity_.device && throughProc.inode == identity_.inode)
    root_ = held;
}

void DestinationFolder::makeRoomFor(size_t count) {
  constexpr rlim_t kForTheRest = 256;  // archives, readers on two lanes, the log, the settings
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(count) + kForTheRest;
  // For example, count 5000 with a soft limit of 1024 and a hard limit of 4096 wants 5256, which
  // is capped to 4096. A failing setrlimit is ignored.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

DestinationFolder::~DestinationFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool DestinationFolder::identityOf(int dirFd, const char* path, int flags, Identity& identity) {
  struct statx info {};
  if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0)
    return false;
  // Only a folder counts; anything else fails with ENOTDIR, which whyMoved() treats like a missing
  // path.
  if (!S_ISDIR(info.stx_mode)) {
    errno = ENOTDIR;
    return false;
  }
  identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  identity.hasMountId = (info.stx_mask & STATX_MNT_ID) != 0;
  identity.mountId = identity.hasMountId ? info.stx_mnt_id : 0;
  return true;
}

QString DestinationFolder::whyMoved() const {
  if (fd_ < 0) return openError_;
  Identity now;
  // On ENOENT or ENOTDIR, `now` keeps its zeroed fields and goes on to the comparison below.
  if (!identityOf(AT_FDCWD, QFile::encodeName(path_).constData(), 0, now) && errno != ENOENT &&
      errno != ENOTDIR)
    return whyUnreachable(path_, errno);  // a dropped connection is not a folder moved away
  const bool same = now.device == identity_.device && now.inode == identity_.inode &&
                    (!now.hasMountId || !identity_.hasMountId || now.mountId == identity_.mountId);
  return same ? QString()
              : path_ + QStringLiteral(" is no longer the folder the run started with (unmounted?)");
}

QString DestinationFolder::whyNotUsable() const {
  if (!openError_.isEmpty()) return openError_;
  if (QString moved = whyMoved(); !moved.isEmpty()) return moved;
  return kind_ == Kind::Redirect ? QString() : shown(whyNotAGameFolder(root_));
}

void DestinationFolder::noteMadeFolder(const QString& path) const {
  const std::lock_guard<std::mutex> lock(madeMutex_);
  madeFolders_.append(path);
}

void DestinationFolder::removeMadeFoldersLeftEmpty() const {
  const std::lock_guard<std::mutex> lock(madeMutex_);
  // Deepest (made last) first; rmdir takes only an empty folder.
  for (auto folder = madeFolders_.crbegin(); folder != madeFolders_.crend(); ++folder)
    ::rmdir(QFile::encodeName(*folder).constData());
  madeFolders_.clear();
}

void DestinationFolder::shareBackups() {
  if (fd_ < 0 || backupsShared_) return;
  // Retried only while a signal interrupts it. Any other failure, such as a file system without
  // locks, still marks the backups as shared, so the lock is never tried again.
  while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
  backupsShared_ = true;
}

QString DestinationFolder::shown(const QString& text) const {
  if (root_ == path_) return text;
  // "/proc/self/fd/7" is not to be found inside "/proc/self/fd/71". Called for every file a run
  // stages, so no pattern is compiled here.
  const auto digitAt = [&text](qsizetype at) {
    return at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9');
  };
  QString result;
  qsizetype from = 0;
  for (qsizetype at = text.indexOf(root_); at >= 0; at = text.indexOf(root_, at + 1)) {
    // Search resumes at at + 1, so a match starting inside one already replaced is skipped. With
    // root "/proc/self/fd/7", the text "/proc/self/fd/71/x" is left alone because a '1' follows.
    if (at < from || digitAt(at + root_.size())) continue;
    result += QStringView(text).mid(from, at - from);
    result += path_;
    from = at + root_.size();
  }
  result += QStringView(text).mid(from);
  return result;
}
