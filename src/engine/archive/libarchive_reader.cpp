#include "engine/archive/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/archive/little_endian.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace {
constexpr size_t kBlockSize = 64 * 1024;

// 321 with libarchive's own words for what is wrong.
[[noreturn]] void throwDamaged(archive* reader, const QString& where) {
  const char* text = archive_error_string(reader);
  EntryWriter::throwDamaged((text ? QString::fromUtf8(text) : QStringLiteral("unreadable")) + where);
}

// The CRC-32 each file header of a RAR 1.5–4.x archive records, in header order. libarchive checks
// it for compressed files but not for stored ones, so the reader checks every file itself. Empty
// for other archives, and where the block chain cannot be followed (libarchive then says why).
std::vector<std::optional<uint32_t>> rar4FileCrcs(int fd, uint64_t fileSize) {
  std::vector<std::optional<uint32_t>> crcs;
  uint8_t block[20];
  if (::pread(fd, block, 7, 0) != 7 || std::memcmp(block, "Rar!\x1A\x07\x00", 7) != 0) return {};
  for (uint64_t at = 7; at + 7 <= fileSize;) {
    const ssize_t got = ::pread(fd, block, sizeof block, static_cast<off_t>(at));
    if (got < 7) return {};
    const uint8_t type = block[2];
    const unsigned flags = block[3] | block[4] << 8;
    const unsigned headerSize = block[5] | block[6] << 8;
    if (headerSize < 7) return {};
    uint64_t dataSize = (flags & 0x8000) && got >= 11 ? le32(block + 7) : 0;
    if (type == 0x74) {
      if (got < 20) return {};
      crcs.emplace_back(le32(block + 16));
      if (flags & 0x100) {  // a size beyond 4 GiB: its high half follows the fixed fields
        uint8_t high[4];
        if (::pread(fd, high, 4, static_cast<off_t>(at + 32)) != 4) return {};
        dataSize |= static_cast<uint64_t>(le32(high)) << 32;
      }
    }
    if (type == 0x7B) break;
    at += headerSize + dataSize;
  }
  return crcs;
}

QString entryName(archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8) return QString::fromUtf8(utf8);
  const char* raw = archive_entry_pathname(entry);
  return raw ? QFile::decodeName(raw) : QString();
}
}  // namespace

LibarchiveReader::LibarchiveReader() : archive_(nullptr, &archive_read_free) {}

LibarchiveReader::~LibarchiveReader() { close(); }

void LibarchiveReader::close() {
  writer_.reset();
  archive_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  nextHeader_ = 0;
}

void LibarchiveReader::open() {
  close();
  // A FIFO or a device is refused before libarchive could wait on it or read it.
  fd_ = FileOperations::openRegularFile(path_);
  archive_.reset(archive_read_new());
  archive* reader = archive_.get();
  archive_read_support_format_7zip(reader);
  archive_read_support_format_rar(reader);
  archive_read_support_format_rar5(reader);
  if (archive_read_open_fd(reader, fd_, kBlockSize) != ARCHIVE_OK) throwDamaged(reader, QString());
}

std::vector<ArchiveEntry> LibarchiveReader::list(const QString& path) {
  path_ = path;
  open();
  struct stat info {};
  ::fstat(fd_, &info);
  recordedCrcs_ = rar4FileCrcs(fd_, static_cast<uint64_t>(info.st_size));
  std::vector<ArchiveEntry> entries;
  archive* reader = archive_.get();
  for (uint64_t index = 0;; ++index) {
    archive_entry* header = nullptr;
    const int result = archive_read_next_header(reader, &header);
    if (result == ARCHIVE_EOF) break;
    if (result < ARCHIVE_WARN) throwDamaged(reader, QString());
    const QString name = entryName(header);
    if (archive_entry_is_encrypted(header))
      EntryWriter::throwDamaged(QStringLiteral("encrypted entry %1").arg(name));
    const mode_t type = archive_entry_filetype(header);
    const bool link = type == AE_IFLNK || archive_entry_hardlink(header) != nullptr;
    // Folders and special files are never written; links are listed so that they are passed over.
    if (type == AE_IFREG || link) {
      const int64_t size = archive_entry_size_is_set(header) ? archive_entry_size(header) : 0;
      const int64_t modified =
          archive_entry_mtime_is_set(header) ? archive_entry_mtime(header) : info.st_mtime;
      const std::optional<uint32_t> crc = index < recordedCrcs_.size() ? recordedCrcs_[index] : std::nullopt;
      entries.push_back(
          {index, name, static_cast<uint64_t>(size < 0 ? 0 : size), modified, crc.value_or(0), link});
    }
  }
  // The listing read to the end: the next extraction starts from the beginning again.
  open();
  return entries;
}

void LibarchiveReader::advanceTo(uint64_t index) {
  if (!archive_ || index < nextHeader_) open();
  archive* reader = archive_.get();
  for (;;) {
    archive_entry* header = nullptr;
    const int result = archive_read_next_header(reader, &header);
    if (result == ARCHIVE_EOF) EntryWriter::throwDamaged(QStringLiteral("an entry went missing"));
    if (result < ARCHIVE_WARN) throwDamaged(reader, QString());
    if (nextHeader_++ == index) return;
    // Passing over an entry still checks it: a solid archive decompresses it anyway.
    if (archive_read_data_skip(reader) < ARCHIVE_WARN) throwDamaged(reader, QString());
  }
}

void LibarchiveReader::readEntry(const ArchiveEntry& entry, const Take& take) {
  if (entry.symlink) return;
  if (!archive_) open();
  advanceTo(entry.index);
  archive* reader = archive_.get();
  std::vector<char> buffer(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n < 0) throwDamaged(reader, QStringLiteral(" in %1").arg(entry.name));
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > entry.size)
      EntryWriter::throwDamaged(QStringLiteral("entry longer than the archive says: %1").arg(entry.name));
    take(buffer.data(), static_cast<size_t>(n));
  }
}

void LibarchiveReader::extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) {
  if (entry.symlink) return;
  if (!archive_) open();
  advanceTo(entry.index);
  archive* reader = archive_.get();
  reportDigest(folder + QLatin1Char('/') + fileName,
               writer_.write(
                   {folder, fileName, privateNames()}, entry.size, entry.name,
                   [&](char* buffer, size_t capacity) -> size_t {
                     const la_ssize_t n = archive_read_data(reader, buffer, capacity);
                     // A warning here is a bad checksum or cut-off data: the entry is not what was stored.
                     if (n < 0) throwDamaged(reader, QStringLiteral(" in %1").arg(entry.name));
                     return static_cast<size_t>(n);
                   },
                   [this](uint64_t bytes) { reportBytes(bytes); },
                   entry.index < recordedCrcs_.size() ? recordedCrcs_[entry.index] : std::nullopt));
}
