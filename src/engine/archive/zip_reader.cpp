#include "engine/archive/zip_reader.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/archive/block_writer.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/entry_writer.h"
#include "engine/archive/little_endian.h"
#include "engine/files/atomic_file.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace {
constexpr size_t kBufferSize = 64 * 1024;
constexpr uint64_t kOverlapFrom = 1024 * 1024;  // entries at least this large are written on the other core

NumberedError damaged(const QString& what) {
  return NumberedError(ErrorNumber::InvalidFileFormat, QStringLiteral("damaged archive (%1)").arg(what));
}

// Turns a libzip error into the program's numbered error.
NumberedError fromZipError(zip_error_t* error, const QString& archive, const QString& entry) {
  const int code = zip_error_code_zip(error);
  const QString where = entry.isEmpty() ? QString() : QStringLiteral(" in %1").arg(entry);
  switch (code) {
    case ZIP_ER_NOENT:
      return NumberedError(ErrorNumber::FileNotFound, QStringLiteral("%1: file not found").arg(archive));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      if (code == ZIP_ER_READ && zip_error_code_system(error) == EIO)
        return errorFromErrno(EIO, archive, false);
      return damaged(QStringLiteral("truncated or unreadable%1").arg(where));
    case ZIP_ER_NOZIP:
      return NumberedError(ErrorNumber::InvalidFileFormat, QStringLiteral("not a zip archive"));
    case ZIP_ER_CRC:
      return damaged(QStringLiteral("bad CRC%1").arg(where));
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return damaged(QStringLiteral("corrupt compressed data%1").arg(where));
    case ZIP_ER_EOF:
      return damaged(QStringLiteral("unexpected end of data%1").arg(where));
    case ZIP_ER_INCONS:
      return damaged(QStringLiteral("inconsistent entry table%1").arg(where));
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return damaged(QStringLiteral("encrypted entry%1").arg(where));
    case ZIP_ER_COMPNOTSUPP:
      return damaged(QStringLiteral("unsupported compression method%1").arg(where));
    case ZIP_ER_MEMORY:
      return NumberedError(7, QStringLiteral("out of memory reading %1").arg(archive));
    default:
      return damaged(QString::fromUtf8(zip_error_strerror(error)) + where);
  }
}

NumberedError fromZipCode(int code, const QString& archive, const QString& entry) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  NumberedError result = fromZipError(&error, archive, entry);
  zip_error_fini(&error);
  return result;
}

// ---- entries whose data overlap -----------------------------------------------------------
// An archive whose entries share their data (an "overlapping" zip bomb) could make a few kilobytes
// inflate to gigabytes. libzip does not look for it, so the central directory is read here and
// every entry's range — local header, name and compressed data — must end before the next begins.

struct CentralDirectory {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Finds the central directory through the end record (and its zip64 form).
std::optional<CentralDirectory> findCentralDirectory(int fd, uint64_t fileSize) {
  const uint64_t tail = std::min<uint64_t>(fileSize, 22 + 65535);
  std::vector<uint8_t> buffer(tail);
  if (tail < 22 || !FileOperations::readAt(fd, fileSize - tail, buffer.data(), tail)) return std::nullopt;
  for (int64_t at = static_cast<int64_t>(tail) - 22; at >= 0; --at) {
    const uint8_t* end = buffer.data() + at;
    if (le32(end) != 0x06054b50) continue;
    CentralDirectory cd{le32(end + 16), le32(end + 12)};
    const uint64_t endOffset = fileSize - tail + static_cast<uint64_t>(at);
    if ((cd.offset == 0xFFFFFFFF || cd.size == 0xFFFFFFFF || le16(end + 10) == 0xFFFF) && endOffset >= 20) {
      uint8_t locator[20];
      if (!FileOperations::readAt(fd, endOffset - 20, locator, 20) || le32(locator) != 0x07064b50)
        return std::nullopt;
      uint8_t record[56];
      if (!FileOperations::readAt(fd, le64(locator + 8), record, 56) || le32(record) != 0x06064b50)
        return std::nullopt;
      cd = {le64(record + 48), le64(record + 40)};
    }
    return cd;
  }
  return std::nullopt;
}

// Raises 321 when two entries' data overlap, or when the central directory cannot be read.
void checkEntriesDoNotOverlap(int fd, uint64_t fileSize) {
  const NumberedError unreadable = damaged(QStringLiteral("unreadable entry table"));
  const auto cd = findCentralDirectory(fd, fileSize);
  if (!cd || cd->offset > fileSize || cd->size > fileSize - cd->offset) throw unreadable;
  std::vector<uint8_t> table(cd->size);
  if (cd->size > 0 && !FileOperations::readAt(fd, cd->offset, table.data(), table.size())) throw unreadable;

  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [start, end) of each entry
  for (size_t at = 0; at + 46 <= table.size();) {
    const uint8_t* e = table.data() + at;
    if (le32(e) != 0x02014b50) throw unreadable;
    uint64_t compressed = le32(e + 20), uncompressed = le32(e + 24), local = le32(e + 42);
    const uint16_t nameLength = le16(e + 28), extraLength = le16(e + 30), commentLength = le16(e + 32);
    if (at + 46 + nameLength + extraLength + commentLength > table.size()) throw unreadable;
    // Sizes and offset that do not fit 32 bits stand in the zip64 extra field, in this order.
    for (const uint8_t* x = e + 46 + nameLength; x + 4 <= e + 46 + nameLength + extraLength;) {
      const uint16_t id = le16(x), length = le16(x + 2);
      const uint8_t* field = x + 4;
      if (id == 0x0001) {
        size_t used = 0;
        for (uint64_t* value : {&uncompressed, &compressed, &local})
          if (*value == 0xFFFFFFFF && used + 8 <= length) {
            *value = le64(field + used);
            used += 8;
          }
      }
      x = field + length;
    }
    if (local > fileSize || compressed > fileSize) throw unreadable;
    ranges.emplace_back(local, local + 30 + nameLength + compressed);
    at += 46 + nameLength + extraLength + commentLength;
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second)
      throw damaged(QStringLiteral("entries share their data: a zip bomb"));
}

// Refuses an entry larger than the free space before anything is written. `budget` is what the
// folder had free when last asked, less what was written since; it is asked again when it runs short.
void checkFreeSpace(const QString& folder, uint64_t needed, const QString& target, uint64_t& budget) {
  if (needed <= budget) {
    budget -= needed;
    return;
  }
  budget = FileOperations::freeSpaceIn(folder);
  const uint64_t available = budget;
  if (needed <= available) {
    budget -= needed;
    return;
  }
  if (needed > available)
    throw NumberedError(ErrorNumber::DiskFull,
                        QStringLiteral("not enough free space for %1 (%2 bytes needed, %3 free)")
                            .arg(target)
                            .arg(needed)
                            .arg(available));
}
}  // namespace

ZipReader::ZipReader() : archive_(nullptr, [](zip* z) { zip_discard(z); }) {}

ZipReader::~ZipReader() = default;

QString ZipReader::archiveName() const { return QFileInfo(archivePath_).fileName(); }

void ZipReader::close() {
  handle_.reset();
  archive_.reset();
  openPath_.clear();
}

void ZipReader::open() {
  close();
  entries_.clear();
  const QByteArray path = QFile::encodeName(archivePath_);
  // Ask the system first, so that a missing file, a refused access or a device that is gone
  // reports its own reason rather than libzip's summary.
  const int probe = FileOperations::openRegularFile(archivePath_);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeProbe{probe};
  int code = 0;
  zip* archive = zip_open(path.constData(), ZIP_RDONLY, &code);
  if (!archive) throw fromZipCode(code, archivePath_, QString());
  archive_.reset(archive);
  struct stat info {};
  if (::fstat(probe, &info) != 0) throw errorFromErrno(errno, archivePath_, false);
  checkEntriesDoNotOverlap(probe, static_cast<uint64_t>(info.st_size));
  openPath_ = archivePath_;
  listEntries();
}

void ZipReader::listEntries() {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  entries_.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      throw fromZipError(zip_get_error(archive_.get()), archivePath_, QString());
    Entry entry;
    entry.index = static_cast<uint64_t>(i);
    entry.path = QString::fromUtf8(st.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.mtime = (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
    entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), entry.index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      entry.symlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    entries_.push_back(entry);
  }
}

std::vector<ArchiveEntry> ZipReader::list(const QString& archive) {
  archivePath_ = archive;
  open();
  std::vector<ArchiveEntry> listed;
  listed.reserve(entries_.size());
  for (const Entry& entry : entries_)
    listed.push_back({entry.index, entry.path, entry.size, entry.mtime, entry.crc, entry.symlink});
  return listed;
}

void ZipReader::extractAs(const ArchiveEntry& listed, const QString& folder, const QString& fileName) {
  if (!archive_ || openPath_ != archivePath_) open();
  if (listed.index >= entries_.size())
    throw NumberedError(ErrorNumber::InvalidPropertyValue,
                        QStringLiteral("no entry at position %1").arg(listed.index));
  const Entry& entry = entries_[static_cast<size_t>(listed.index)];
  // The listing may be another reader's of the same archive (two lanes write one archive): an
  // archive replaced in between lists other entries.
  if (entry.path != listed.name || entry.size != listed.size || entry.crc != listed.crc)
    throw damaged(QStringLiteral("the archive changed while it was read: %1").arg(listed.name));
  if (!isWritableName(entry)) return;
  extractEntry(entry, folderHandle(folder), fileName);
}

void ZipReader::readEntry(const ArchiveEntry& listed, const Take& take) {
  if (!archive_ || openPath_ != archivePath_) open();
  if (listed.index >= entries_.size() || entries_[static_cast<size_t>(listed.index)].path != listed.name)
    throw damaged(QStringLiteral("the archive changed while it was read: %1").arg(listed.name));
  const Entry& entry = entries_[static_cast<size_t>(listed.index)];
  bool deflated = false;
  EntryStream reader = openEntry(entry, deflated);
  // Inflated by ISA-L as an install does (a dry run reads every package this way).
  if (deflated)
    inflateEntry(entry, reader.get(), nullptr, entry.path, &take);
  else
    readStored(entry, reader, take);
}

// Opens an entry that can be read: not encrypted, of a method libzip knows. A deflated one is
// opened as it is stored (`deflated` says so), for ISA-L to inflate.
ZipReader::EntryStream ZipReader::openEntry(const Entry& entry, bool& deflated) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), entry.index, 0, &st) != 0)
    throw fromZipError(zip_get_error(archive_.get()), archivePath_, entry.path);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    throw damaged(QStringLiteral("encrypted entry in %1").arg(entry.path));
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
    throw damaged(QStringLiteral("unsupported compression method in %1").arg(entry.path));
  deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, deflated ? ZIP_FL_COMPRESSED : 0);
  if (!file) throw fromZipError(zip_get_error(archive_.get()), archivePath_, entry.path);
  return EntryStream(file, &zip_fclose);
}

// Hands an entry that libzip decodes to `take`, checked against the size its header gives.
void ZipReader::readStored(const Entry& entry, EntryStream& reader, const Take& take) {
  buffer_.resize(kBufferSize);
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(reader.get(), buffer_.data(), buffer_.size());
    if (n == 0) break;
    if (n < 0) throw fromZipError(zip_file_get_error(reader.get()), archivePath_, entry.path);
    total += static_cast<uint64_t>(n);
    if (total > entry.size)
      throw damaged(QStringLiteral("entry longer than its header says: %1").arg(entry.path));
    take(buffer_.data(), static_cast<size_t>(n));
  }
  // libzip reports a bad CRC only when the whole entry has been read, or when it is closed.
  const int closed = zip_fclose(reader.release());
  if (closed != 0) throw fromZipCode(closed, archivePath_, entry.path);
  if (total != entry.size)
    throw damaged(QStringLiteral("entry shorter than its header says: %1").arg(entry.path));
}

// A folder handle for `folder`, kept while entries go to the same folder; free space is asked
// afresh for each new folder.
FolderHandle& ZipReader::folderHandle(const QString& folder) {
  if (!handle_ || handle_->path() != folder) {
    handle_.reset();
    FileOperations::ensureFolder(folder);
    handle_ = std::make_unique<FolderHandle>(folder);
    spaceBudget_ = 0;
  }
  return *handle_;
}

// Entries with no file name of their own, and links, are never written.
bool ZipReader::isWritableName(const Entry& entry) {
  const QString name = EntryNames::bareName(entry.path);
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !entry.symlink;
}

void ZipReader::inflateEntry(const Entry& entry, zip_file_t* stored, AtomicFile* out, const QString& target,
                             const Take* take) {
  if (!inflate_) inflate_ = std::make_unique<inflate_state>();
  inflate_state& state = *inflate_;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // the gzip CRC-32 of the output is the zip one
  input_.resize(kBufferSize);
  buffer_.resize(BlockWriter::kBlockSize);
  // A large entry is written on the other core while the next blocks are inflated.
  BlockWriter* writer = nullptr;
  if (out && entry.size >= kOverlapFrom) {
    if (!blockWriter_) blockWriter_ = std::make_unique<BlockWriter>();
    writer = blockWriter_.get();
    writer->begin(*out, target);
  }
  // However this ends, the writer has let go of the file before it can go.
  struct Drain {
    BlockWriter* writer;
    ~Drain() {
      if (!writer) return;
      try {
        writer->finish();
      } catch (const NumberedError&) {
        // The entry has failed already; its first error is the one reported.
      }
    }
  } drain{writer};

  uint64_t total = 0;
  bool storedEnd = false;
  for (;;) {
    if (state.avail_in == 0 && !storedEnd) {
      const zip_int64_t n = zip_fread(stored, input_.data(), input_.size());
      if (n < 0) throw fromZipError(zip_file_get_error(stored), archivePath_, entry.path);
      storedEnd = n == 0;
      state.next_in = input_.data();
      state.avail_in = static_cast<uint32_t>(n);
    }
    char* block = writer ? writer->freeBlock() : buffer_.data();
    state.next_out = reinterpret_cast<uint8_t*>(block);
    state.avail_out = static_cast<uint32_t>(BlockWriter::kBlockSize);
    const int result = isal_inflate(&state);
    const size_t produced = BlockWriter::kBlockSize - state.avail_out;
    total += produced;
    const bool tooLong = total > entry.size;
    if (writer)
      writer->submit(block,
                     result == ISAL_DECOMP_OK && !tooLong ? produced : 0);  // the block goes back either way
    else if (result == ISAL_DECOMP_OK && !tooLong && produced > 0 && take)
      (*take)(block, produced);
    else if (result == ISAL_DECOMP_OK && !tooLong && produced > 0)
      out->writeAll(block, produced, target);
    if (result != ISAL_DECOMP_OK)
      throw damaged(QStringLiteral("corrupt compressed data in %1").arg(entry.path));
    if (tooLong) throw damaged(QStringLiteral("entry longer than its header says: %1").arg(entry.path));
    if (produced > 0 && !take) reportBytes(produced);
    if (state.block_state == ISAL_BLOCK_FINISH) break;
    if (storedEnd && state.avail_in == 0 && produced == 0)
      throw damaged(QStringLiteral("unexpected end of data in %1").arg(entry.path));
  }
  drain.writer = nullptr;
  if (writer) writer->finish();
  if (total != entry.size)
    throw damaged(QStringLiteral("entry shorter than its header says: %1").arg(entry.path));
  if (state.crc != entry.crc) throw damaged(QStringLiteral("bad CRC in %1").arg(entry.path));
}

void ZipReader::extractEntry(const Entry& entry, const FolderHandle& handle, const QString& name) {
  const QString& folder = handle.path();
  if (EntryNames::isUnsafeFileName(EntryNames::bareName(entry.path)) || EntryNames::isUnsafeFileName(name))
    throw damaged(QStringLiteral("unsafe entry name: %1").arg(EntryNames::escaped(entry.path.left(80))));
  const QString target = folder + QLatin1Char('/') + name;

  bool deflated = false;
  EntryStream reader = openEntry(entry, deflated);
  checkFreeSpace(folder, entry.size, target, spaceBudget_);

  AtomicFile temporary(handle, 0666, privateNames() ? name : QString());
  // Deflated entries are read as they are stored and inflated by ISA-L, which is much faster than
  // zlib; every other method is left to libzip.
  if (deflated) {
    inflateEntry(entry, reader.get(), &temporary, target);
  } else {
    readStored(entry, reader, [&](const char* data, size_t length) {
      temporary.writeAll(data, length, target);
      reportBytes(length);
    });
  }
  temporary.commit(name);
  reportDigest(target, temporary.digest());
}
