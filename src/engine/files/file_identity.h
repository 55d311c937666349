#pragma once

#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <optional>

// What tells a file from another that took its name: the file itself (device and inode), its size
// and its last modification. A download saved beside an archive and renamed over it, or an archive
// rewritten in place, is another file by this.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;

  // The file at `path` (a symlink followed), or none when there is none.
  static std::optional<FileIdentity> of(const QString& path);
  // The file at `name` in the folder `dirFd`, a symlink not followed.
  static std::optional<FileIdentity> at(int dirFd, const char* name);

  bool operator==(const FileIdentity&) const = default;
  // "device:inode:size:modified", as a journal keeps it, and back.
  QString text() const;
  static std::optional<FileIdentity> fromText(const QString& text);
};
