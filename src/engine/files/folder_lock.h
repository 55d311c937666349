#pragma once

#include <QString>

// Keeps two runs off one source folder: an advisory lock on the folder itself, held while the run
// lasts, so nothing is left in the folder. The system lets go of it when its holder ends, so a lock
// left by a program that died is simply taken over.
class FolderLock {
 public:
  // Tries to take the lock of `folder`; see held().
  explicit FolderLock(const QString& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False only when another run holds the folder. A folder that cannot be locked (gone, or on a file
  // system without locks) is not held by anyone: the run goes on and meets that folder's own errors.
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = true;
};
