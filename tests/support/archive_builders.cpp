/*
 * Builds byte images of umod, 7z and rar archives for the tests. Umod and rar bytes are laid out
 * by hand from little-endian put16/put32 fields and zlib's CRC-32. 7z files are written through
 * libarchive. writeUmod and writeRar hand their bytes to writeFile.
 */
#include "support/archive_builders.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/zip_builder.h"

namespace {
// Little-endian and truncating: only the low 16 bits are written, so 0x1234 becomes the bytes 34
// 12.
void put16(QByteArray& out, uint32_t value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}
void put32(QByteArray& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
// zlib's crc32 started from 0 gives the plain CRC-32 of the bytes.
uint32_t crcOf(const QByteArray& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
}

// A rar block: its CRC (low 16 bits of the CRC-32 of the rest), then the rest.
QByteArray rarBlock(const QByteArray& rest) {
  QByteArray block;
  // Only the low half of the CRC-32 is stored, and it covers just the header bytes passed in, not
  // file data appended afterwards.
  put16(block, crcOf(rest) & 0xFFFF);
  return block + rest;
}
}  // namespace

// First byte: bit 0x80 for the sign, 0x40 for "more follows", then the low 6 bits; later bytes
// carry 7 bits each with 0x80 for "more". 100 becomes 0x64 0x01, and -5 the single byte 0x85.
QByteArray compactIndex(int64_t value) {
  QByteArray out;
  uint64_t left = static_cast<uint64_t>(value < 0 ? -value : value);
  uint8_t first = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | (left & 0x3F));
  left >>= 6;
  if (left) first |= 0x40;
  out.append(static_cast<char>(first));
  while (left) {
    uint8_t next = left & 0x7F;
    left >>= 7;
    if (left) next |= 0x80;
    out.append(static_cast<char>(next));
  }
  return out;
}

QByteArray umodBytes(const std::vector<UmodFile>& files) {
  QByteArray contents, directory = compactIndex(static_cast<int64_t>(files.size()));
  for (const UmodFile& file : files) {
    // A directory entry: name length counting its NUL, name, offset into the contents, size, then
    // flags.
    directory += compactIndex(file.name.size() + 1) + file.name + '\0';
    put32(directory, static_cast<uint32_t>(contents.size()));
    put32(directory, static_cast<uint32_t>(file.data.size()));
    put32(directory, file.flags);
    contents += file.data;
  }
  QByteArray bytes = contents + directory;
  const auto directoryOffset = static_cast<uint32_t>(contents.size());
  // The 20-byte trailer follows the directory.
  put32(bytes, 0x9FE3C5A3);
  put32(bytes, directoryOffset);
  // At this point the bytes already hold contents, directory and 8 trailer bytes; adding 12 gives
  // the final file size once the last three fields are written.
  put32(bytes, static_cast<uint32_t>(bytes.size() + 12));
  put32(bytes, 1);  // format version
  // bytes.left(size - 16) is exactly contents plus directory, so the CRC leaves out the trailer.
  put32(bytes, crcOf(bytes.left(bytes.size() - 16)));
  return bytes;
}

void writeUmod(const QString& path, const std::vector<UmodFile>& files) { writeFile(path, umodBytes(files)); }

void write7z(const QString& path, const std::vector<PackedFile>& files) {
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK);
  for (const PackedFile& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.constData());
    archive_entry_set_mtime(entry, 1700000000, 0);
    // A symlink gets size 0 and no data; its target is taken from the entry's data bytes.
    if (file.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_symlink(entry, file.data.constData());
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, file.data.size());
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (!file.symlink)
      archive_write_data(writer, file.data.constData(), static_cast<size_t>(file.data.size()));
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
  archive_write_free(writer);
}

QByteArray rarBytes(const std::vector<PackedFile>& files) {
  // The 7-byte rar marker opens the file.
  QByteArray bytes("Rar!\x1A\x07\x00", 7);
  QByteArray main;
  main.append('\x73');
  put16(main, 0);   // flags
  // 13 = 2 CRC + 1 type + 2 flags + 2 size + 2 + 4 reserved bytes.
  put16(main, 13);  // header size
  put16(main, 0);
  put32(main, 0);
  bytes += rarBlock(main);
  for (const PackedFile& file : files) {
    QByteArray header;
    header.append('\x74');
    put16(header, 0x8000);  // a block with data after it
    // 32 fixed header bytes plus the name: 7 for CRC, type, flags and size, then 25 up to the
    // name.
    put16(header, static_cast<uint32_t>(32 + file.name.size()));
    put32(header, static_cast<uint32_t>(file.data.size()));  // packed size
    put32(header, static_cast<uint32_t>(file.data.size()));  // unpacked size
    header.append('\x03');                                   // made on Unix
    put32(header, crcOf(file.data));
    put32(header, 0x57A50000);  // a DOS date in 2023
    header.append('\x14');      // version 2.0 unpacks it
    header.append('\x30');      // stored
    put16(header, static_cast<uint32_t>(file.name.size()));
    // Unix mode bits tell a symlink (0120777) apart from a regular file (0100644).
    put32(header, file.symlink ? 0120777 : 0100644);
    header += file.name;
    // Files are stored uncompressed, so the data follows its header as it is.
    bytes += rarBlock(header) + file.data;
  }
  QByteArray end;
  // The end block is seven bytes: CRC, type, flags and size.
  end.append('\x7B');
  put16(end, 0x4000);
  put16(end, 7);
  return bytes + rarBlock(end);
}

void writeRar(const QString& path, const std::vector<PackedFile>& files) { writeFile(path, rarBytes(files)); }
