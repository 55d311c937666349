/*
 * Extracts the entries of a zip archive whose bare file names match the set masks into one flat
 * folder, using libzip. UnzipComponent opens the archive on demand and lists its entries once. For
 * each matching entry it writes a temporary file in the target folder and renames it over the
 * target only after three checks pass: the data was read in full, its length matched the header,
 * and libzip reported no error on close. Failures become numbered errors thrown to the caller.
 * written_ remembers what each target received from this archive, so a repeated Extract skips
 * files still unchanged on disk. Choosing another archive path or rereading the directory forgets
 * that record.
 */
#include "extract/unzip_component.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/numbered_error.h"

namespace {
// Copy chunk size: each zip_fread asks for at most this many bytes.
constexpr size_t kBufferSize = 64 * 1024;

NumberedError damaged(const QString& what) {
  return NumberedError(ErrorNumber::InvalidFileFormat, QStringLiteral("damaged archive (%1)").arg(what));
}

// Turns a libzip error into the program's numbered error.
NumberedError fromZipError(zip_error_t* error, const QString& archive, const QString& entry) {
  const int code = zip_error_code_zip(error);
  // When an entry is given it is appended as " in <entry>", so the message points at the member as
  // well as the archive.
  const QString where = entry.isEmpty() ? QString() : QStringLiteral(" in %1").arg(entry);
  switch (code) {
    case ZIP_ER_NOENT:
      return NumberedError(ErrorNumber::FileNotFound, QStringLiteral("%1: file not found").arg(archive));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      // A read that fails with EIO from the system is reported as that device error rather than as
      // a damaged archive.
      if (code == ZIP_ER_READ && zip_error_code_system(error) == EIO) return errorFromErrno(EIO, archive, false);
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
      // Codes not listed fall back to libzip's own message and are still treated as a damaged
      // archive.
      return damaged(QString::fromUtf8(zip_error_strerror(error)) + where);
  }
}

// Wraps a bare libzip code, as zip_open and zip_fclose return it, in a zip_error_t so that
// fromZipError can map it, then frees that error again.
NumberedError fromZipCode(int code, const QString& archive, const QString& entry) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  NumberedError result = fromZipError(&error, archive, entry);
  zip_error_fini(&error);
  return result;
}

// A temporary file in the target folder that is removed unless it was renamed into place.
class TemporaryTarget {
 public:
  explicit TemporaryTarget(const QString& folder) {
    // The pattern lies in the target folder so the final rename stays on one file system. mkostemp
    // replaces the X's with a unique suffix.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.vorlund-XXXXXX"));
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw errorFromErrno(errno, folder, true);
    path_ = pattern;
  }
  // Without commit, the destructor closes and deletes the partial file, so a thrown error leaves
  // the old target untouched.
  ~TemporaryTarget() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.isEmpty()) ::unlink(path_.constData());
  }
  int fd() const { return fd_; }

  void writeAll(const char* data, size_t length, const QString& target) {
    // Loops because write may write fewer bytes than asked. EINTR retries the same chunk.
    while (length > 0) {
      const ssize_t n = ::write(fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errorFromErrno(errno, target, false);
      data += n;
      length -= static_cast<size_t>(n);
    }
  }

  // Closes the file, gives it the usual permissions and renames it over `target`.
  void commit(const QString& target) {
    // umask can only be read by setting it, so it is set to 0 and at once put back. The file then
    // gets 0666 minus the mask, e.g. 0644 under mask 022, instead of mkostemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    // fd_ is cleared before close so that the destructor never closes it a second time, even when
    // close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw errorFromErrno(errno, target, false);
    // rename() replaces a symlink at the target name instead of following it.
    if (::rename(path_.constData(), QFile::encodeName(target).constData()) != 0)
      throw errorFromErrno(errno, target, false);
    // An empty path tells the destructor that the file is now the target and must not be unlinked.
    path_.clear();
  }

 private:
  int fd_ = -1;
  QByteArray path_;
};

bool statFile(const QString& path, struct stat& info) {
  // Uses lstat, so a symlink at the target is judged as the link itself and never passes as the
  // regular file written earlier.
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

int64_t mtimeNs(const struct stat& info) {
  // Nanosecond modification time, compared in alreadyWritten to notice a target changed since it
  // was written.
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Makes the extract folder when it is missing. Only the last level is made: a game folder that
// has gone away is an error, not something to build again.
void ensureFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  struct stat info {};
  if (::stat(path.constData(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw errorFromErrno(ENOTDIR, folder, true);
    return;
  }
  // Only a missing path is made. Any other stat failure, or a mkdir failure other than EEXIST (the
  // folder appearing meanwhile), is thrown with its errno.
  if (errno != ENOENT || (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST))
    throw errorFromErrno(errno, folder, true);
}

void checkFreeSpace(const QString& folder, uint64_t needed, const QString& target) {
  struct statvfs info {};
  // When the free space cannot be read, the check is skipped and extraction goes on.
  if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  const uint64_t available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  // needed is the entry's uncompressed header size, so 10 MB needed with 8 MB free throws DiskFull
  // before anything is written.
  if (needed > available)
    throw NumberedError(ErrorNumber::DiskFull,
                        QStringLiteral("not enough free space for %1 (%2 bytes needed, %3 free)")
                            .arg(target)
                            .arg(needed)
                            .arg(available));
}
}  // namespace

// zip_discard frees the archive without writing anything back, which fits the read-only open.
UnzipComponent::UnzipComponent() : archive_(nullptr, [](zip* z) { zip_discard(z); }) {}

UnzipComponent::~UnzipComponent() = default;

void UnzipComponent::setArchivePath(const QString& path) {
  // Setting the same path again keeps the written record, so repeated Extract calls can still skip
  // unchanged files.
  if (path == archivePath_) return;
  archivePath_ = path;
  written_.clear();
}

QString UnzipComponent::archiveName() const { return QFileInfo(archivePath_).fileName(); }

void UnzipComponent::Close() {
  archive_.reset();
  openPath_.clear();
}

void UnzipComponent::open() {
  // Every open starts from a closed archive and an empty entry list.
  Close();
  entries_.clear();
  const QByteArray path = QFile::encodeName(archivePath_);
  // Ask the system first, so that a missing file, a refused access or a device that is gone
  // reports its own reason rather than libzip's summary.
  const int probe = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) throw errorFromErrno(errno, archivePath_, false);
  ::close(probe);
  int code = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening, so structural
  // damage is reported here.
  zip* archive = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) throw fromZipCode(code, archivePath_, QString());
  archive_.reset(archive);
  openPath_ = archivePath_;
  listEntries();
}

void UnzipComponent::listEntries() {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  entries_.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry without a name cannot be placed, so it fails the whole listing.
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw fromZipError(zip_get_error(archive_.get()), archivePath_, QString());
    Entry entry;
    entry.index = static_cast<uint64_t>(i);
    // Backslash separators become slashes, so later code sees a single separator.
    entry.path = QString::fromUtf8(st.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A missing size or time counts as 0. A size of 0 makes any data in the entry fail the length
    // check during extraction.
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.mtime = (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // For Unix entries the upper 16 bits of the external attributes hold the file mode, so link
    // entries are marked and later skipped. Entries from other systems are never treated as links.
    if (zip_file_get_external_attributes(archive_.get(), entry.index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
      entry.symlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    entries_.push_back(entry);
  }
}

void UnzipComponent::ReadDirectory() {
  written_.clear();
  open();
}

QString UnzipComponent::EntryDescription(int32_t& index) const {
  // Accepts only 0 to count-1. The result reads "path|size|" followed by the modification time in
  // ISO form.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size())
    throw NumberedError(ErrorNumber::InvalidPropertyValue, QStringLiteral("no entry at position %1").arg(index));
  const Entry& entry = entries_[static_cast<size_t>(index)];
  const QString date = QDateTime::fromSecsSinceEpoch(entry.mtime).toString(Qt::ISODate);
  return entry.path + QStringLiteral("|%1|%2").arg(entry.size).arg(date);
}

QString UnzipComponent::bareName(const QString& entryPath) {
  // Cuts after the last slash or backslash. With neither, lastIndexOf gives -1 and mid(0) returns
  // the whole text. So "maps/x.unr" gives "x.unr" and "dir/" gives empty text.
  const qsizetype cut = std::max(entryPath.lastIndexOf(QLatin1Char('/')), entryPath.lastIndexOf(QLatin1Char('\\')));
  return entryPath.mid(cut + 1);
}

bool UnzipComponent::matchesMask(const QString& mask, const QString& name) {
  // Iterative glob match with back-tracking to the last "*".
  const QString m = mask.toLower();
  const QString n = name.toLower();
  qsizetype mi = 0, ni = 0, star = -1, mark = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == QLatin1Char('?') || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == QLatin1Char('*')) {
      star = mi++;
      mark = ni;
    } else if (star >= 0) {
      // On a mismatch after a "*", the star takes one more character and matching resumes just
      // after it.
      mi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == QLatin1Char('*')) ++mi;
  return mi == m.size();
}

bool UnzipComponent::matchesAnyMask(const QString& name) const {
  for (const QString& mask : masks_)
    if (matchesMask(mask, name)) return true;
  return false;
}

bool UnzipComponent::alreadyWritten(const QString& target, const Entry& entry) const {
  const auto found = written_.find(target);
  // A file is skipped only when this archive wrote the same entry to that target and the file on
  // disk still has the size and nanosecond mtime recorded right after the rename. Any change or
  // removal makes it write again.
  if (found == written_.end() || found->second.index != entry.index) return false;
  struct stat info {};
  return statFile(target, info) && S_ISREG(info.st_mode) && info.st_size == found->second.size &&
         mtimeNs(info) == found->second.mtimeNs;
}

void UnzipComponent::Extract() {
  // Reopens when nothing is open or the path has changed since the last open.
  if (!archive_ || openPath_ != archivePath_) open();
  const QString folder = extractFolder_;
  bool folderReady = false;
  for (const Entry& entry : entries_) {
    const QString name = bareName(entry.path);
    // Entries are flattened to their bare names, so every file is written directly in folder.
    // Directory entries (empty name), dot names and links are skipped. Two entries with the same
    // bare name write one target, and the later entry wins.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || entry.symlink) continue;
    if (!matchesAnyMask(name)) continue;
    // The folder is made only once an entry matches, so an archive with no matching entry leaves
    // no empty folder.
    if (!folderReady) {
      ensureFolder(folder);
      folderReady = true;
    }
    extractEntry(entry, folder);
  }
}

void UnzipComponent::extractEntry(const Entry& entry, const QString& folder) {
  const QString name = bareName(entry.path);
  const QString target = folder + QLatin1Char('/') + name;
  if (alreadyWritten(target, entry)) return;

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), entry.index, 0, &st) != 0)
    throw fromZipError(zip_get_error(archive_.get()), archivePath_, entry.path);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    throw damaged(QStringLiteral("encrypted entry in %1").arg(entry.path));
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
    throw damaged(QStringLiteral("unsupported compression method in %1").arg(entry.path));
  // Checked against the header size before writing. A disk that fills up anyway still fails in
  // write with its errno.
  checkFreeSpace(folder, entry.size, target);

  // temporary is declared before reader, so on a throw the reader closes first and the partial
  // file is removed after it.
  TemporaryTarget temporary(folder);
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, 0);
  if (!file) throw fromZipError(zip_get_error(archive_.get()), archivePath_, entry.path);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> reader(file, &zip_fclose);

  std::vector<char> buffer(kBufferSize);
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(reader.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) throw fromZipError(zip_file_get_error(reader.get()), archivePath_, entry.path);
    total += static_cast<uint64_t>(n);
    // Stops as soon as the data passes the header size, instead of writing on.
    if (total > entry.size) throw damaged(QStringLiteral("entry longer than its header says: %1").arg(entry.path));
    temporary.writeAll(buffer.data(), static_cast<size_t>(n), target);
  }
  // libzip reports a bad CRC only when the whole entry has been read, or when it is closed.
  const int closed = zip_fclose(reader.release());
  if (closed != 0) throw fromZipCode(closed, archivePath_, entry.path);
  // Both directions of size mismatch throw, so a target is replaced only by exactly entry.size
  // bytes that libzip closed without error.
  if (total != entry.size) throw damaged(QStringLiteral("entry shorter than its header says: %1").arg(entry.path));

  temporary.commit(target);
  struct stat info {};
  // The record is taken from the renamed file itself. If lstat fails, nothing is recorded and the
  // next Extract writes the file again.
  if (statFile(target, info)) written_[target] = Written{entry.index, info.st_size, mtimeNs(info)};
}
