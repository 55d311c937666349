#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_writer.h"

// Reads Unreal Tournament mod packages (.umod). The files' bytes come first, stored as they are;
// then a directory; then a 20-byte trailer at the very end: magic 0x9FE3C5A3, the directory's
// offset, the total file size, the format version and a checksum (little-endian 32-bit each). The
// directory is a compact-index count, then per file a compact-index name length (with its NUL),
// the name (folders separated by "\"), the file's offset, size and flags (32-bit each).
//
// Everything is checked before anything is listed: a file whose trailer, directory, offsets or
// names do not hold together is damaged (321). The checksum is not checked: what it covers is not
// established. The package's manifest (files with flags 3, and System/Manifest.ini and .int whatever
// their flags) describes the package and is not listed.
class UmodReader : public ArchiveReader {
 public:
  UmodReader() = default;
  ~UmodReader() override;
  UmodReader(const UmodReader&) = delete;
  UmodReader& operator=(const UmodReader&) = delete;

  static constexpr uint32_t kMagic = 0x9FE3C5A3;
  static constexpr uint32_t kManifestFlags = 3;
  static bool isManifestPath(const QString& path);

  // Entry names use "/" between folders. Sizes are the stored sizes; there is no per-file CRC.
  std::vector<ArchiveEntry> list(const QString& archive) override;
  void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) override;
  void readEntry(const ArchiveEntry& entry, const Take& take) override;
  void close() override;

 private:
  struct Stored {
    uint64_t offset;
    uint64_t size;
  };
  QString path_;
  int fd_ = -1;
  std::vector<Stored> stored_;  // by entry index
  EntryWriter writer_;
};
