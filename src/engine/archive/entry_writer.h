#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderHandle;

// Writes archive entries as files for the readers that stream them (umod, 7z, rar): each file is
// complete and of its declared size before it gets its name, the folder is made when missing (its
// last level only), and the free space is checked first. Failures raise a NumberedError (321 for
// data that does not match the archive's own account of it).
class EntryWriter {
 public:
  EntryWriter();
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Gives the next bytes of the entry into `buffer` (at most `capacity`); 0 at its end.
  using Source = std::function<size_t(char* buffer, size_t capacity)>;
  // Where a file goes: `folder` and `fileName`, a name private to the caller or not (see
  // ArchiveReader::writeUnderPrivateNames).
  struct Target {
    QString folder;
    QString fileName;
    bool privateName;
  };
  // Writes `size` bytes from `source` as `target`, and checks them against `crc` (a CRC-32) when
  // there is one; `entryName` names the entry in errors; `written` hears of each block written.
  // Returns the file's digest, taken as it was written (AtomicFile::digest()).
  std::optional<QByteArray> write(const Target& target, uint64_t size, const QString& entryName,
                                  const Source& source, const std::function<void(uint64_t)>& written,
                                  std::optional<uint32_t> crc = std::nullopt);
  // Lets go of the folder written into last.
  void reset();

  // 321 for a damaged archive, with what is wrong.
  [[noreturn]] static void throwDamaged(const QString& what);

 private:
  std::unique_ptr<FolderHandle> folder_;
  uint64_t spaceBudget_ = 0;
  std::vector<char> buffer_;
};
