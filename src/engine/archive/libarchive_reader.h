#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_writer.h"

struct archive;

// Reads 7z and rar archives through libarchive, streaming: entries are read in their stored order,
// once, and a solid archive is decompressed in that order. Asking for an entry before the last one
// read opens the archive again. Damage (a bad checksum, truncation, an unsupported method,
// encryption, a part of a multi-volume set) is error 321.
class LibarchiveReader : public ArchiveReader {
 public:
  LibarchiveReader();
  ~LibarchiveReader() override;
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  std::vector<ArchiveEntry> list(const QString& archive) override;
  void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) override;
  void readEntry(const ArchiveEntry& entry, const Take& take) override;
  void close() override;

 private:
  void open();
  // Reads headers up to the one at `index` (a position among all the archive's headers).
  void advanceTo(uint64_t index);

  QString path_;
  std::unique_ptr<archive, int (*)(archive*)> archive_;
  int fd_ = -1;              // the archive file, read by libarchive and closed by us
  uint64_t nextHeader_ = 0;  // the position of the header the next read returns
  std::vector<std::optional<uint32_t>> recordedCrcs_;  // per header, where we check it ourselves
  EntryWriter writer_;
};
