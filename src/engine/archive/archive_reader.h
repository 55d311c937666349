#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"

// One file stored in an archive, as its reader lists it.
struct ArchiveEntry {
  uint64_t index = 0;    // its position in the archive
  QString name;          // its path inside the archive, folders separated by "/"
  uint64_t size = 0;     // bytes once extracted
  int64_t modified = 0;  // seconds since 1970, UTC
  uint32_t crc = 0;      // CRC-32 of the extracted bytes
  bool symlink = false;  // a link, never written
};

// Reads one kind of archive: lists its entries, then writes chosen entries into folders. A file is
// written under the entry's bare name, complete and checked before it gets that name. Failures raise
// a NumberedError (321 for a damaged archive).
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  // Opens the archive and lists its entries in their stored order.
  virtual std::vector<ArchiveEntry> list(const QString& archive) = 0;
  // Writes one listed entry into `folder` (made when missing; only its last level) as `fileName`.
  virtual void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) = 0;
  // Hands the bytes of one listed entry to `take`, in order, writing nothing (a dry run reads
  // what it would install this way). Raises a NumberedError as extractAs() does.
  using Take = std::function<void(const char* data, size_t length)>;
  virtual void readEntry(const ArchiveEntry& entry, const Take& take) = 0;
  // The same under the entry's bare name.
  void extract(const ArchiveEntry& entry, const QString& folder) {
    extractAs(entry, folder, EntryNames::bareName(entry.name));
  }
  // Lets go of the archive (the archive step may move or delete it next).
  virtual void close() = 0;
  // What the user should know of the archive listed last, though it installs (empty: nothing).
  virtual QString note() const { return {}; }
  // Called as extracted bytes are written, with the count of bytes just written.
  void onBytesWritten(std::function<void(uint64_t)> report) { bytesWritten_ = std::move(report); }
  // Called once a file is written whole, with its path and its digest (FileDigest), taken from the
  // bytes as they were written; maybe from another thread than the one that asked for it.
  using DigestTaken = std::function<void(const QString& path, const QByteArray& digest)>;
  void onDigestTaken(DigestTaken take) { digestTaken_ = std::move(take); }
  // Whether the file names given to extractAs are private to the caller (staged names nobody else
  // uses or looks at, which must not exist yet): files are then written under them from the
  // start, not unnamed first. A file whose writing fails is removed either way.
  void writeUnderPrivateNames(bool yes) { privateNames_ = yes; }

 protected:
  bool privateNames() const { return privateNames_; }
  void reportBytes(uint64_t bytes) const {
    if (bytesWritten_) bytesWritten_(bytes);
  }
  void reportDigest(const QString& path, const std::optional<QByteArray>& digest) const {
    if (digestTaken_ && digest) digestTaken_(path, *digest);
  }

 private:
  std::function<void(uint64_t)> bytesWritten_;
  DigestTaken digestTaken_;
  bool privateNames_ = false;
};
