/*
 * Writes one archive entry to disk by pulling blocks from the caller's source into an AtomicFile,
 * which gets its final name only at commit. The folder handle and a free-space budget carry over
 * between calls, so many entries written into one folder ask the disk for free space only when the
 * remaining budget falls short. Each write checks both names, then space, then streams the bytes,
 * counting them and, when asked, computing a CRC-32. A mismatch raises a damage error before
 * commit.
 */
#include "engine/archive/entry_writer.h"

#include <zlib.h>

#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/archive/entry_names.h"
#include "engine/files/atomic_file.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}  // namespace

EntryWriter::EntryWriter() = default;
EntryWriter::~EntryWriter() = default;

void EntryWriter::reset() { folder_.reset(); }

void EntryWriter::throwDamaged(const QString& what) {
  throw NumberedError(ErrorNumber::InvalidFileFormat, QStringLiteral("damaged archive (%1)").arg(what));
}

std::optional<QByteArray> EntryWriter::write(const Target& where, uint64_t size, const QString& entryName,
                                             const Source& source,
                                             const std::function<void(uint64_t)>& written,
                                             std::optional<uint32_t> crc) {
  const QString& folder = where.folder;
  const QString& fileName = where.fileName;
  // The entry's own name counts as well as the (maybe staged) name it is written under.
  const QString bare = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
  if (EntryNames::isUnsafeFileName(fileName) || EntryNames::isUnsafeFileName(bare))
    throwDamaged(QStringLiteral("unsafe entry name: %1").arg(EntryNames::escaped(entryName.left(80))));
  // The handle is reused while entries keep going to the same folder; a new folder drops it,
  // creates the folder and zeroes the budget, so the next check asks the disk again.
  if (!folder_ || folder_->path() != folder) {
    folder_.reset();
    FileOperations::ensureFolder(folder);
    folder_ = std::make_unique<FolderHandle>(folder);
    spaceBudget_ = 0;
  }
  const QString target = folder + QLatin1Char('/') + fileName;
  // The budget is the last free-space answer minus sizes already promised: with 100 MB free,
  // writes of 60 MB and then 50 MB leave 40 MB, so the second write asks again.
  if (size > spaceBudget_) spaceBudget_ = FileOperations::freeSpaceIn(folder);
  if (size > spaceBudget_)
    throw NumberedError(ErrorNumber::DiskFull,
                        QStringLiteral("not enough free space for %1 (%2 bytes needed, %3 free)")
                            .arg(target)
                            .arg(size)
                            .arg(spaceBudget_));
  spaceBudget_ -= size;

  AtomicFile file(*folder_, 0666, where.privateName ? fileName : QString());
  buffer_.resize(kBufferSize);
  uint64_t total = 0;
  uLong computed = crc32(0, nullptr, 0);
  for (;;) {
    const size_t n = source(buffer_.data(), buffer_.size());
    if (n == 0) break;
    total += n;
    // Checked per block, so an overlong stream fails after at most one block past the declared
    // size.
    if (total > size) throwDamaged(QStringLiteral("entry longer than the archive says: %1").arg(entryName));
    if (crc) computed = crc32(computed, reinterpret_cast<const Bytef*>(buffer_.data()), static_cast<uInt>(n));
    file.writeAll(buffer_.data(), n, target);
    if (written) written(n);
  }
  if (total != size) throwDamaged(QStringLiteral("entry shorter than the archive says: %1").arg(entryName));
  if (crc && static_cast<uint32_t>(computed) != *crc)
    throwDamaged(QStringLiteral("bad CRC in %1").arg(entryName));
  // Reached only once the size and CRC checks have passed.
  file.commit(fileName);
  return file.digest();
}
