#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

// A file being written in a folder that nobody can see until it is complete: an unnamed file
// (O_TMPFILE) given its name by linkat, or, where the file system cannot do that, a hidden
// temporary name renamed into place. One that is not committed leaves nothing behind, so a
// failure never shows a truncated file and never replaces a good one. Failures raise a NumberedError.
class AtomicFile {
 public:
  // Opens the file in `folder` with the usual permissions (0666 less the umask) or `mode`.
  explicit AtomicFile(const QString& folder, mode_t mode = 0666);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes all of it; `target` names the file in an error.
  void writeAll(const char* data, size_t length, const QString& target);

  // Puts the complete file under `target`, replacing a file (or a symlink, which is not followed)
  // of that name, and returns the file's status as written.
  struct stat commit(const QString& target);

 private:
  QByteArray linkUnderTemporaryName(const QByteArray& self);
  void renameOnto(const QByteArray& name, const QString& target);

  QByteArray folder_;
  int fd_ = -1;
  QByteArray namedPath_;  // the hidden temporary name while there is one
};
