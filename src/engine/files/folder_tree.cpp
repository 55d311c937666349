/*
 * Walks and removes folder trees one level at a time through descriptors. Each level is opened
 * relative to its parent with O_NOFOLLOW, and each entry is examined with AT_SYMLINK_NOFOLLOW.
 * namesIn lists a folder through a duplicate of the caller's descriptor, because closedir closes
 * the descriptor it wraps. firstUnsafeEntry and remove both recurse through openFolder. staysBelow
 * judges a relative path by its text alone.
 */
#include "engine/files/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace FolderTree {
namespace {
// The names in the folder `fd`, without "." and "..". The descriptor stays the caller's.
std::vector<QByteArray> namesIn(int fd) {
  std::vector<QByteArray> names;
  const int own = ::dup(fd);
  if (own < 0) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), &::closedir);
  if (!dir) {
    ::close(own);
    return names;
  }
  ::rewinddir(dir.get());
  while (const dirent* item = ::readdir(dir.get())) {
    const QByteArray name(item->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}
}  // namespace

int openFolder(int parentFd, const QByteArray& name) {
  return ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString firstUnsafeEntry(int fd, const QString& shown, int maxDepth) {
  for (const QByteArray& name : namesIn(fd)) {
    const QString path = shown + QLatin1Char('/') + QFile::decodeName(name);
    struct stat info {};
    if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return path;
    if (S_ISREG(info.st_mode)) continue;
    // A folder met when maxDepth is zero counts as too deep: with the default 16, any folder 17
    // levels below `fd` is reported.
    if (!S_ISDIR(info.st_mode) || maxDepth <= 0) return path;
    const int child = openFolder(fd, name);
    if (child < 0) return path;
    const QString inside = firstUnsafeEntry(child, path, maxDepth - 1);
    ::close(child);
    if (!inside.isEmpty()) return inside;
  }
  return {};
}

bool remove(int parentFd, const QByteArray& name) {
  const int fd = openFolder(parentFd, name);
  // openFolder fails for a file or a symlink (ENOTDIR or ELOOP), so the entry is unlinked instead;
  // one already gone counts as removed.
  if (fd < 0) return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;
  bool all = true;
  for (const QByteArray& child : namesIn(fd)) {
    struct stat info {};
    const bool folder =
        ::fstatat(fd, child.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    // The call comes before `&& all`, so one failure does not stop the remaining entries from
    // being removed.
    all = (folder ? remove(fd, child) : ::unlinkat(fd, child.constData(), 0) == 0) && all;
  }
  ::close(fd);
  return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 && all;
}

bool staysBelow(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))) return false;
  // split keeps empty parts, so "a//b" or a trailing "/" is refused by the empty-part check below.
  const QStringList parts = path.split(QLatin1Char('/'));
  return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
    return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
  });
}

}  // namespace FolderTree
