/*
 * Takes a non-blocking exclusive flock on a directory descriptor kept open for the object's life;
 * held_ turns false only when the refusal is EWOULDBLOCK.
 */
#include "engine/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>

FolderLock::FolderLock(const QString& folder) {
  if (folder.isEmpty()) return;
  fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) held_ = errno != EWOULDBLOCK;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}
