/*
 * openParentOf starts from a duplicate of topFd, so the caller's descriptor stays open, and opens
 * each part but the last in turn, closing each level once the next is open; for parts Maps and
 * x.unr it returns Maps.
 */
#include "engine/install/game_folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "engine/files/folder_tree.h"
#include "engine/install/routing_plan.h"

namespace GameFolderWalk {

int openLevel(int parentFd, const QString& name, bool firstLevel) {
  // O_DIRECTORY without O_NOFOLLOW: only here is a link entered.
  if (firstLevel && isTypeFolderName(name))
    return ::openat(parentFd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return FolderTree::openFolder(parentFd, QFile::encodeName(name));
}

int openParentOf(int topFd, const QStringList& parts, bool game) {
  int fd = ::dup(topFd);
  for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
    const int next =
        game ? openLevel(fd, parts[i], i == 0) : FolderTree::openFolder(fd, QFile::encodeName(parts[i]));
    // Saved around close(), so the caller sees the failed open's errno rather than one close may
    // set.
    const int error = errno;
    ::close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

}  // namespace GameFolderWalk
