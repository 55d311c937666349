/*
 * Parses a umod package from its end. The trailer locates the directory, which is read whole into
 * memory and walked with a bounds-checked cursor. Every entry's offset, size and name is validated
 * before anything is returned. list() keeps the descriptor open and records each listed entry's
 * offset and size in stored_, indexed by the entry's index. readEntry and extractAs then read
 * straight from that descriptor at those offsets, so list must come first. close releases both the
 * descriptor and the writer's folder.
 */
#include "engine/archive/umod_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/archive/little_endian.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace {
constexpr uint64_t kTrailerSize = 20;
// Bounds the vector sized from the trailer's offset before the directory's contents are checked.
constexpr uint64_t kMaxDirectory = 16 * 1024 * 1024;  // far beyond any real package's
constexpr int64_t kMaxNameLength = 1024;

// Reads the directory's numbers and names, never past its end.
class DirectoryCursor {
 public:
  explicit DirectoryCursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  // Unreal's compact index: a sign bit, a "more" bit and 6 bits, then up to four bytes of a "more"
  // bit and 7 bits each.
  std::optional<int64_t> compactIndex() {
    // Example: bytes 0x45 0x02 give 5 from the first (0x40 set: more follows), then 2 << 6 = 128
    // from the second (0x80 clear: stop), so 133. At most four bytes follow the first.
    if (at_ >= bytes_.size()) return std::nullopt;
    const uint8_t first = bytes_[at_++];
    int64_t value = first & 0x3F;
    if (first & 0x40) {
      int shift = 6;
      for (int i = 0; i < 4; ++i) {
        if (at_ >= bytes_.size()) return std::nullopt;
        const uint8_t next = bytes_[at_++];
        value |= static_cast<int64_t>(next & 0x7F) << shift;
        shift += 7;
        if (!(next & 0x80)) break;
      }
    }
    return (first & 0x80) ? -value : value;
  }
  std::optional<uint32_t> word() {
    // Compares what remains instead of computing at_ + 4; at_ never exceeds the size, so the
    // subtraction cannot wrap.
    if (bytes_.size() - at_ < 4) return std::nullopt;
    const uint32_t value = le32(bytes_.data() + at_);
    at_ += 4;
    return value;
  }
  std::optional<QByteArray> bytes(size_t length) {
    if (bytes_.size() - at_ < length) return std::nullopt;
    QByteArray taken(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<qsizetype>(length));
    at_ += length;
    return taken;
  }
  size_t remaining() const { return bytes_.size() - at_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

}  // namespace

UmodReader::~UmodReader() { close(); }

void UmodReader::close() {
  writer_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The package's own description, whatever flags the tool that made it gave it: never installed.
bool UmodReader::isManifestPath(const QString& path) {
  return path.compare(QLatin1String("System/Manifest.ini"), Qt::CaseInsensitive) == 0 ||
         path.compare(QLatin1String("System/Manifest.int"), Qt::CaseInsensitive) == 0;
}

std::vector<ArchiveEntry> UmodReader::list(const QString& archive) {
  close();
  stored_.clear();
  path_ = archive;
  fd_ = FileOperations::openRegularFile(archive);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw errorFromErrno(errno, archive, false);
  const auto fileSize = static_cast<uint64_t>(info.st_size);
  const auto damaged = [](const char* what) { EntryWriter::throwDamaged(QString::fromUtf8(what)); };

  uint8_t trailer[kTrailerSize];
  // The size test comes first so that fileSize - kTrailerSize cannot wrap.
  if (fileSize < kTrailerSize || !FileOperations::readAt(fd_, fileSize - kTrailerSize, trailer, kTrailerSize))
    damaged("not a umod package: too short");
  if (le32(trailer) != kMagic) damaged("not a umod package: no umod trailer");
  const uint64_t directoryOffset = le32(trailer + 4);
  // A package with bytes appended fails here as well as a truncated one.
  if (le32(trailer + 8) != fileSize) damaged("the package's size is not the size it declares: truncated");
  // This keeps directorySize below from wrapping: with fileSize 1000 and offset 900, the directory
  // is 80 bytes.
  if (directoryOffset > fileSize - kTrailerSize) damaged("directory outside the package");
  const uint64_t directorySize = fileSize - kTrailerSize - directoryOffset;
  if (directorySize > kMaxDirectory) damaged("directory too large");
  std::vector<uint8_t> directory(directorySize);
  // An empty directory skips the read; compactIndex then finds no byte and the count is refused.
  if (directorySize > 0 && !FileOperations::readAt(fd_, directoryOffset, directory.data(), directory.size()))
    damaged("unreadable directory");

  DirectoryCursor cursor(directory);
  // With 70 bytes left after the count, at most 5 files pass: each needs a length byte, one name
  // byte and three 4-byte words.
  const std::optional<int64_t> count = cursor.compactIndex();
  // Each file takes at least 14 bytes of directory: a count larger than that allows is a lie.
  if (!count || *count < 0 || static_cast<uint64_t>(*count) > cursor.remaining() / 14)
    damaged("impossible file count");
  std::vector<ArchiveEntry> entries;
  for (int64_t i = 0; i < *count; ++i) {
    const std::optional<int64_t> nameLength = cursor.compactIndex();
    // The length counts the closing NUL, so 1 is a name of no characters.
    if (!nameLength || *nameLength < 1 || *nameLength > kMaxNameLength) damaged("bad name length");
    const std::optional<QByteArray> name = cursor.bytes(static_cast<size_t>(*nameLength));
    const std::optional<uint32_t> offset = cursor.word(), size = cursor.word(), flags = cursor.word();
    if (!name || !offset || !size || !flags) damaged("directory cut short");
    if (!name->endsWith('\0')) damaged("a name without its end");
    // Summed in 64 bits so two 32-bit values cannot wrap; each file must end at or before the
    // directory's start.
    if (static_cast<uint64_t>(*offset) + *size > directoryOffset)
      damaged("a file outside the package's contents");
    const QString path =
        QString::fromUtf8(name->left(name->size() - 1)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!EntryNames::isSafeRelativePath(path)) damaged("unsafe file name");
    // Skipped entries take no index, because each index is stored_.size() at push time; this keeps
    // indexes dense and matching stored_.
    if (*flags == kManifestFlags || isManifestPath(path)) continue;
    // Every entry gets the package's own modification time and a CRC of 0.
    entries.push_back({stored_.size(), path, *size, static_cast<int64_t>(info.st_mtime), 0, false});
    stored_.push_back({*offset, *size});
  }
  // The directory must be used up exactly.
  if (cursor.remaining() != 0) damaged("bytes after the directory");
  return entries;
}

void UmodReader::readEntry(const ArchiveEntry& entry, const Take& take) {
  // Refuses calls after close or an index beyond what the last list recorded.
  if (fd_ < 0 || entry.index >= stored_.size())
    throw NumberedError(ErrorNumber::InvalidPropertyValue,
                        QStringLiteral("no entry at position %1").arg(entry.index));
  const Stored& stored = stored_[entry.index];
  std::vector<char> buffer(64 * 1024);
  // Reads in 64 KiB pieces: a size of 150000 comes as 65536, 65536 and 18928 bytes.
  for (uint64_t at = stored.offset, end = stored.offset + stored.size; at < end;) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - at));
    if (!FileOperations::readAt(fd_, at, buffer.data(), length))
      throw errorFromErrno(errno ? errno : EIO, path_, false);
    take(buffer.data(), length);
    at += length;
  }
}

void UmodReader::extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) {
  if (fd_ < 0 || entry.index >= stored_.size())
    throw NumberedError(ErrorNumber::InvalidPropertyValue,
                        QStringLiteral("no entry at position %1").arg(entry.index));
  const Stored& stored = stored_[entry.index];
  // The source lambda captures at by reference and advances it across calls, returning 0 once end
  // is reached, which ends the writer's loop.
  uint64_t at = stored.offset;
  const uint64_t end = stored.offset + stored.size;
  reportDigest(folder + QLatin1Char('/') + fileName,
               writer_.write(
                   {folder, fileName, privateNames()}, stored.size, entry.name,
                   [&](char* buffer, size_t capacity) -> size_t {
                     const size_t length = static_cast<size_t>(std::min<uint64_t>(capacity, end - at));
                     if (length == 0) return 0;
                     if (!FileOperations::readAt(fd_, at, buffer, length))
                       throw errorFromErrno(errno ? errno : EIO, path_, false);
                     at += length;
                     return length;
                   },
                   [this](uint64_t bytes) { reportBytes(bytes); }));
}
