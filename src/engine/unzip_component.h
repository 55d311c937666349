#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/archive_reader.h"

struct zip;
struct zip_file;
struct inflate_state;
class AtomicFile;
class BlockWriter;
class FolderHandle;

// Reads zip archives for the program: lists an archive's entries and writes the entries whose
// file names match the masks into one folder under their bare names. Every file is written to a
// temporary name and renamed into place when it is complete and checked, so a failure never
// leaves a truncated file and never replaces a good one. Failures raise a NumberedError.
class UnzipComponent : public ArchiveReader {
 public:
  UnzipComponent();
  ~UnzipComponent() override;
  UnzipComponent(const UnzipComponent&) = delete;
  UnzipComponent& operator=(const UnzipComponent&) = delete;

  void setArchivePath(const QString& path);
  QString ArchivePath() const { return archivePath_; }
  void setExtractFolder(const QString& folder) { extractFolder_ = folder; }
  QString ExtractFolder() const { return extractFolder_; }

  // Reads the entry table of the archive path.
  void ReadDirectory();
  // Kept for callers that set it; it changes nothing here.
  void setBooleanOption(bool value) { booleanOption_ = value; }
  // Entries found by the last ReadDirectory.
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  // The entry's path inside the archive (folders separated by "/"), then "|", its size and date.
  QString EntryDescription(int32_t& index) const;

  void ClearMasks() { masks_.clear(); }
  void AddMask(const QString& mask) { masks_.append(mask.toLower()); }
  // Writes every entry of the archive path whose bare name matches a mask into the extract folder.
  void Extract();

  // Lets go of the open archive (the archive step may move or delete it next).
  void Close();

  // The same as an ArchiveReader: typed entries, and each chosen entry written once.
  std::vector<ArchiveEntry> list(const QString& archive) override;
  void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) override;
  void close() override { Close(); }

  // The bare file name of an entry path: the part after the last "/" or "\".
  static QString bareName(const QString& entryPath);
  // Case-insensitive "*" and "?" pattern match.
  static bool matchesMask(const QString& mask, const QString& name);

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
  bool matchesAnyMask(const QString& name) const;
  static bool isWritableName(const Entry& entry);
  FolderHandle& folderHandle(const QString& folder);
  void extractEntry(const Entry& entry, const FolderHandle& folder, const QString& fileName);
  void inflateEntry(const Entry& entry, zip_file* stored, AtomicFile& out, const QString& target);
  QString archiveName() const;

  QString archivePath_;
  QString extractFolder_;
  QStringList masks_;
  bool booleanOption_ = false;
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
