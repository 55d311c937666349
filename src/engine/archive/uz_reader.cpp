/*
 * Reads a .uz package file as an archive of one entry. list checks the outer name, opens the file,
 * decodes it whole into data_ through packageIn, and keeps in note_ the name the .uz stores when
 * it differs. The entry is named by dropping ".uz" and carries the decoded size and CRC-32.
 * extractAs and readEntry then serve bytes from data_, so list must run first.
 */
#include "engine/archive/uz_reader.h"

#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <Qt>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/archive/little_endian.h"
#include "engine/archive/uz_codec.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace {
// The decoded data counts as a package only when its first four bytes, read little-endian, equal
// this.
constexpr uint32_t kPackageTag = 0x9E2A83C1;
const char* const kPackageEndings[] = {".u", ".unr", ".utx", ".uax", ".umx"};
}  // namespace

bool UzReader::isPackageUz(const QString& name) {
  // Letter case is ignored, so "DM-Foo.UNR.UZ" passes, and chopping three characters leaves
  // "DM-Foo.UNR" to test against the endings.
  if (!name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive)) return false;
  const QString inner = name.chopped(3);
  return std::any_of(std::begin(kPackageEndings), std::end(kPackageEndings), [&inner](const char* ending) {
    return inner.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
  });
}

QByteArray UzReader::packageIn(const QByteArray& uz, const QString& outer, QString& note) {
  QByteArray data;
  // The decoder streams its output in chunks, each appended to data; kMaxSize bounds the total.
  const UzCodec::Decoded decoded = UzCodec::decode(
      uz, [&data](const char* chunk, size_t length) { data.append(chunk, static_cast<qsizetype>(length)); },
      kMaxSize);
  if (!decoded.why.isEmpty()) EntryWriter::throwDamaged(outer + QStringLiteral(": ") + decoded.why);
  // The size test comes first, so le32 never reads past a buffer shorter than four bytes.
  if (data.size() < 4 || le32(reinterpret_cast<const uint8_t*>(data.constData())) != kPackageTag)
    EntryWriter::throwDamaged(outer + QStringLiteral(" does not hold an Unreal package"));
  // The game goes by the outer name; the stored one only tells what the compressor was given.
  const QString name = outer.chopped(3);
  note.clear();
  // A stored "dm-foo.unr" inside "DM-Foo.unr.uz" differs only by case and leaves note empty.
  if (decoded.storedName.compare(name, Qt::CaseInsensitive) != 0)
    note = outer + QStringLiteral(" names itself ") + decoded.storedName +
           QStringLiteral(" inside; installed as ") + name;
  return data;
}

std::vector<ArchiveEntry> UzReader::list(const QString& archive) {
  const QString outer = QFileInfo(archive).fileName();
  if (!isPackageUz(outer))
    EntryWriter::throwDamaged(outer +
                              QStringLiteral(" is not named as a package's .uz (NAME.unr.uz, NAME.u.uz…)"));
  const int fd = FileOperations::openRegularFile(archive);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    throw errorFromErrno(EIO, archive, false);
  data_ = packageIn(file.readAll(), outer, note_);
  ArchiveEntry entry;
  entry.name = outer.chopped(3);
  entry.size = static_cast<uint64_t>(data_.size());
  entry.modified = QFileInfo(archive).lastModified().toSecsSinceEpoch();
  // This is the CRC-32 of the whole decoded package, started from 0, which extractAs passes on to
  // the writer.
  entry.crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data_.constData()), static_cast<uInt>(data_.size())));
  return {entry};
}

void UzReader::extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) {
  // Each writer call copies min(capacity, bytes left); for example, 1000 bytes with a capacity of
  // 512 go as 512, then 488, then 0.
  qsizetype at = 0;
  reportDigest(folder + QLatin1Char('/') + fileName,
               writer_.write(
                   {folder, fileName, privateNames()}, entry.size, entry.name,
                   [&](char* buffer, size_t capacity) -> size_t {
                     const size_t length = static_cast<size_t>(
                         std::min<qsizetype>(static_cast<qsizetype>(capacity), data_.size() - at));
                     std::memcpy(buffer, data_.constData() + at, length);
                     at += static_cast<qsizetype>(length);
                     return length;
                   },
                   [this](uint64_t bytes) { reportBytes(bytes); }, entry.crc));
}

void UzReader::readEntry(const ArchiveEntry&, const Take& take) {
  // When data_ is empty, take is never called.
  if (!data_.isEmpty()) take(data_.constData(), static_cast<size_t>(data_.size()));
}
