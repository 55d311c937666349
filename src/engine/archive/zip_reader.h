#pragma once

#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/archive/archive_reader.h"

struct zip;
struct zip_file;
struct inflate_state;
class AtomicFile;
class BlockWriter;
class FolderHandle;

// The zip archives' reader behind ArchiveReader, on libzip with ISA-L inflating: lists an
// archive's entries and writes chosen entries into folders. Every file is written to a temporary
// (or private staged) name and named when it is complete and checked, so a failure never leaves a
// truncated file and never replaces a good one. Failures raise a NumberedError.
class ZipReader : public ArchiveReader {
 public:
  ZipReader();
  ~ZipReader() override;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  std::vector<ArchiveEntry> list(const QString& archive) override;
  void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) override;
  void readEntry(const ArchiveEntry& entry, const Take& take) override;
  // Lets go of the open archive (the archive step may move or delete it next).
  void close() override;

 private:
  struct Entry {
    uint64_t index = 0;
    QString path;  // as stored, with "\" turned into "/"
    uint64_t size = 0;
    int64_t mtime = 0;
    uint32_t crc = 0;
    bool symlink = false;
  };

  void open();
  void listEntries();
  static bool isWritableName(const Entry& entry);
  FolderHandle& folderHandle(const QString& folder);
  void extractEntry(const Entry& entry, const FolderHandle& folder, const QString& fileName);
  using EntryStream = std::unique_ptr<zip_file, int (*)(zip_file*)>;
  EntryStream openEntry(const Entry& entry, bool& deflated);
  void readStored(const Entry& entry, EntryStream& reader, const Take& take);
  // Inflates a deflated entry into `out` (named `target`), or when `take` is set hands its bytes
  // to `take` and writes nothing.
  void inflateEntry(const Entry& entry, zip_file* stored, AtomicFile* out, const QString& target,
                    const Take* take = nullptr);
  QString archiveName() const;

  QString archivePath_;
  std::unique_ptr<zip, void (*)(zip*)> archive_;
  QString openPath_;
  std::vector<Entry> entries_;
  std::unique_ptr<FolderHandle> handle_;  // the folder written into last, while the archive is open
  uint64_t spaceBudget_ = 0;
  std::vector<char> buffer_;    // one read buffer for every entry
  std::vector<uint8_t> input_;  // deflated bytes as stored, for ISA-L
  std::unique_ptr<inflate_state> inflate_;
  std::unique_ptr<BlockWriter> blockWriter_;  // made for the first large entry
};
