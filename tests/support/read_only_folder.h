#pragma once

#include <QString>

// Makes a folder read-only for the rest of its life: a read-only bind mount over it when running
// as root (who writes through permission bits), its permission bits otherwise.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether the folder really refuses writes now; when not, `why` says what failed.
  bool active() const { return active_; }
  const QString& why() const { return why_; }

 private:
  QString folder_;
  bool mounted_ = false;
  bool active_ = false;
  QString why_;
};

// A small tmpfs of `bytes` mounted over an empty folder (root only), for a full disk.
class SmallDisk {
 public:
  SmallDisk(const QString& folder, long bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool active() const { return mounted_; }
  const QString& why() const { return why_; }

 private:
  QString folder_;
  bool mounted_ = false;
  QString why_;
};
