/*
 * Makes damaged or unusual zip archives, either by patching fields of an archive on disk or by
 * assembling one byte by byte. Each patch goes through edit: it reads the file, uses locate to
 * find the end record and the entry's central and local headers, lets a lambda change the same
 * field in both headers, and writes the file back. writeStored and writeZip64 build local headers,
 * central directory and end records themselves. Every multibyte field is little-endian.
 */
#include "support/zip_crafting.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>

#include "support/zip_builder.h"

namespace ZipCrafting {
namespace {

// Little-endian: get32 joins two halves, so bytes 78 56 34 12 read as 0x12345678.
uint16_t get16(const QByteArray& b, qsizetype at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t get32(const QByteArray& b, qsizetype at) {
  return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}
void put16(QByteArray& b, qsizetype at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(QByteArray& b, qsizetype at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
QByteArray le16(uint16_t v) {
  QByteArray b(2, '\0');
  put16(b, 0, v);
  return b;
}
QByteArray le32(uint32_t v) {
  QByteArray b(4, '\0');
  put32(b, 0, v);
  return b;
}
QByteArray le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

// Where one entry's headers stand.
struct Place {
  qsizetype end = -1;      // end record
  qsizetype central = -1;  // the entry's central header
  qsizetype local = -1;    // the entry's local header
};

// Starts at the central directory offset, 16 bytes into the end record, and skips each earlier
// central header by 46 bytes plus its name, extra and comment lengths (at 28, 30, 32): a header
// named a.txt with neither extra nor comment takes 51. A wrong signature on the way gives a Place
// with every field -1.
Place locate(const QByteArray& b, int entry) {
  Place p;
  p.end = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (p.end < 0) return p;
  qsizetype at = get32(b, p.end + 16);
  for (int i = 0; i <= entry; ++i) {
    if (get32(b, at) != 0x02014b50) return {};
    if (i == entry) break;
    at += 46 + get16(b, at + 28) + get16(b, at + 30) + get16(b, at + 32);
  }
  p.central = at;
  p.local = get32(b, at + 42);
  return p;
}

// Data follows the 30-byte local header, its name and its extra field, whose lengths are read at
// 26 and 28.
qsizetype dataStart(const QByteArray& b, qsizetype local) {
  return local + 30 + get16(b, local + 26) + get16(b, local + 28);
}

// Loads the archive, lets `edit` change it, and writes it back.
template <class Edit>
void edit(const QString& archive, int entry, Edit change) {
  QByteArray bytes = readFile(archive);
  const Place p = locate(bytes, entry);
  // On a missing entry the assertion returns from edit before change runs, so the file is left as
  // it was.
  ASSERT_GE(p.central, 0) << "no entry " << entry << " in " << archive.toStdString();
  change(bytes, p);
  writeFile(archive, bytes);
}

}  // namespace

void setCrc(const QString& archive, int entry, uint32_t crc) {
  edit(archive, entry, [crc](QByteArray& b, const Place& p) {
    // Each field stands two bytes later in the central header than in the local one.
    put32(b, p.local + 14, crc);
    put32(b, p.central + 16, crc);
  });
}

void setMethod(const QString& archive, int entry, uint16_t method) {
  edit(archive, entry, [method](QByteArray& b, const Place& p) {
    put16(b, p.local + 8, method);
    put16(b, p.central + 10, method);
  });
}

void setUncompressedSize(const QString& archive, int entry, uint32_t size) {
  edit(archive, entry, [size](QByteArray& b, const Place& p) {
    put32(b, p.local + 22, size);
    put32(b, p.central + 24, size);
  });
}

void setUtf8Flag(const QString& archive, int entry) {
  edit(archive, entry, [](QByteArray& b, const Place& p) {
    // Bit 11 of the flags marks the name as UTF-8; the other bits are kept.
    put16(b, p.local + 6, get16(b, p.local + 6) | 0x0800);
    put16(b, p.central + 8, get16(b, p.central + 8) | 0x0800);
  });
}

void overwriteData(const QString& archive, int entry, const QByteArray& bytes) {
  edit(archive, entry,
       [&bytes](QByteArray& b, const Place& p) { b.replace(dataStart(b, p.local), bytes.size(), bytes); });
}

void duplicateCentralEntry(const QString& archive, int entry, const QByteArray& name) {
  edit(archive, entry, [&name](QByteArray& b, const Place& p) {
    const qsizetype length =
        46 + get16(b, p.central + 28) + get16(b, p.central + 30) + get16(b, p.central + 32);
    QByteArray copy = b.mid(p.central, length);
    // The new name must be as long as the old; otherwise the lambda returns early and edit writes
    // the archive back unchanged.
    ASSERT_EQ(get16(copy, 28), name.size());
    copy.replace(46, name.size(), name);
    b.insert(p.end, copy);
    // The copy now fills the place where the end record began, so the end record stands length
    // bytes later; its two entry counts and the directory size grow, while the directory offset
    // stays.
    const qsizetype end = p.end + length;
    put16(b, end + 8, get16(b, end + 8) + 1);
    put16(b, end + 10, get16(b, end + 10) + 1);
    put32(b, end + 12, get32(b, end + 12) + static_cast<uint32_t>(length));
  });
}

void stretchOverNext(const QString& archive, int entry) {
  QByteArray bytes = readFile(archive);
  const Place next = locate(bytes, entry + 1);
  ASSERT_GE(next.central, 0);
  // The next entry's data ends at its data start plus its compressed size. If this entry's data
  // starts at 35 and the next's at 75 with 10 bytes, both sizes become 85 - 35 = 50.
  const qsizetype nextEnd = dataStart(bytes, next.local) + get32(bytes, next.central + 20);
  edit(archive, entry, [nextEnd](QByteArray& b, const Place& p) {
    const auto size = static_cast<uint32_t>(nextEnd - dataStart(b, p.local));
    for (qsizetype field : {p.local + 18, p.local + 22}) put32(b, field, size);
    for (qsizetype field : {p.central + 20, p.central + 24}) put32(b, field, size);
  });
}

void writeStored(const QString& archive, const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
  QByteArray zip, central;
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameLength = static_cast<uint16_t>(name.size());
    // Each offset is taken before its local header is appended: an entry named a with 2 bytes puts
    // the next local header at 30 + 1 + 2 = 33.
    const auto offset = static_cast<uint32_t>(zip.size());
    zip += QByteArray("PK\x03\x04", 4) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(crc) +
           le32(size) + le32(size) + le16(nameLength) + le16(0) + name + data;
    central += QByteArray("PK\x01\x02", 4) + le16(20) + le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) +
               le32(crc) + le32(size) + le32(size) + le16(nameLength) + le16(0) + le16(0) + le16(0) +
               le16(0) + le32(0) + le32(offset) + name;
  }
  const auto count = static_cast<uint16_t>(entries.size());
  const auto centralOffset = static_cast<uint32_t>(zip.size());
  // The central directory's offset equals the length of all local headers and data before it.
  zip += central + QByteArray("PK\x05\x06", 4) + le16(0) + le16(0) + le16(count) + le16(count) +
         le32(static_cast<uint32_t>(central.size())) + le32(centralOffset) + le16(0);
  writeFile(archive, zip);
}

void writeZip64(const QString& archive, const QByteArray& name, const QByteArray& data) {
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
  const uint64_t size = static_cast<uint64_t>(data.size());
  // The 0xFFFFFFFF size fields send a reader to this extra field (id 1) for the 64-bit sizes; the
  // central copy also carries the local header offset, 0.
  const QByteArray extra = le16(0x0001) + le16(16) + le64(size) + le64(size);
  QByteArray zip;
  zip += QByteArray("PK\x03\x04", 4) + le16(45) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(crc) +
         le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16(static_cast<uint16_t>(name.size())) +
         le16(static_cast<uint16_t>(extra.size())) + name + extra + data;
  const uint64_t central = static_cast<uint64_t>(zip.size());
  const QByteArray centralExtra = le16(0x0001) + le16(24) + le64(size) + le64(size) + le64(0);
  zip += QByteArray("PK\x01\x02", 4) + le16(45) + le16(45) + le16(0) + le16(0) + le16(0) + le16(0x21) +
         le32(crc) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16(static_cast<uint16_t>(name.size())) +
         le16(static_cast<uint16_t>(centralExtra.size())) + le16(0) + le16(0) + le16(0) + le32(0) +
         le32(0xFFFFFFFF) + name + centralExtra;
  const uint64_t centralSize = static_cast<uint64_t>(zip.size()) - central;
  const uint64_t record = static_cast<uint64_t>(zip.size());
  // The zip64 end record (44 bytes after its size field) and its locator carry the real counts,
  // size and offsets; in the classic end record every field but the comment length holds a marker.
  zip += QByteArray("PK\x06\x06", 4) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(1) +
         le64(1) + le64(centralSize) + le64(central);
  zip += QByteArray("PK\x06\x07", 4) + le32(0) + le64(record) + le32(1);
  zip += QByteArray("PK\x05\x06", 4) + le16(0xFFFF) + le16(0xFFFF) + le16(0xFFFF) + le16(0xFFFF) +
         le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16(0);
  writeFile(archive, zip);
}

}  // namespace ZipCrafting
