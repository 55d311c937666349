#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/files/file_digest.h"

// A folder held open, so that many files can be made in it without walking its path each time.
class FolderHandle {
 public:
  // Raises a NumberedError when the folder cannot be opened.
  explicit FolderHandle(const QString& folder);
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }
  const QString& path() const { return path_; }
  // Puts the folder's entries (a file just named in it) on the disk.
  void flush() const;

 private:
  int fd_;
  QString path_;
};

// A file being written in a folder that nobody can see until it is complete: an unnamed file
// (O_TMPFILE) given its name by linkat, or, where the system cannot do that, a hidden temporary
// name renamed into place. One that is not committed leaves nothing behind, so a failure never
// shows a truncated file and never replaces a good one. Failures raise a NumberedError.
//
// A file whose name is private already (a staged name nobody else uses or looks at) is written
// under that name from the start: making it unnamed and naming it at the end would only cost
// time. Not committed, it is removed all the same.
class AtomicFile {
 public:
  // Opens the file in `folder` with 0666 (or `mode`) less the umask; under `privateName` when
  // there is one (it must not exist yet).
  explicit AtomicFile(const FolderHandle& folder, mode_t mode = 0666, const QString& privateName = QString());
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes all of it; `target` names the file in an error.
  void writeAll(const char* data, size_t length, const QString& target);
  // The file being written, for a copy the kernel makes.
  int fd() const { return fd_; }
  // The digest (FileDigest) of the bytes writeAll() wrote, taken as they were written (also once
  // committed); none when the file holds bytes written otherwise (a copy the kernel made).
  std::optional<QByteArray> digest() const;
  // Puts what was written on the disk before the file gets its name; `target` names it in an error.
  void flush(const QString& target);

  // Puts the complete file under `name` in the folder, replacing a file (or a symlink, which is
  // not followed) of that name.
  void commit(const QString& name);

 private:
  QByteArray linkUnderTemporaryName();
  void startWriteback();

  static constexpr uint64_t kWritebackStep = 2 * 1024 * 1024;
  static constexpr uint64_t kSmallFile = 256 * 1024;
  void renameOnto(const QByteArray& name, const QString& target);

  const FolderHandle& folder_;
  int fd_ = -1;
  QByteArray namedTemporary_;  // the hidden temporary name while there is one
  uint64_t written_ = 0;
  FileDigest digest_;
  std::optional<QByteArray> committedDigest_;  // digest() as it was when the file got its name
  uint64_t startedWriteback_ = 0;              // bytes the disk was asked to take
};
