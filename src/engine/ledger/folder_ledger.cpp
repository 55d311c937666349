#include "engine/ledger/folder_ledger.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/files/file_digest.h"
#include "engine/files/file_identity.h"
#include "engine/files/private_names.h"
#include "engine/ledger/sha1.h"
#include "engine/numbered_error.h"

namespace {
QString backupsOf(const QString& gameFolder) { return gameFolder + QStringLiteral("/Vorlund-Backup"); }

// Writes `bytes` as a new file `path` and, when `durable`, puts it on the disk. Raises a NumberedError.
void writeNew(const QString& path, const QByteArray& bytes, bool durable) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw errorFromErrno(errno, path, true);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(QFile::encodeName(path).constData());
      throw errorFromErrno(error, path, true);
    }
    done += n;
  }
  const bool synced = !durable || ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) {
    ::unlink(QFile::encodeName(path).constData());
    throw errorFromErrno(error, path, true);
  }
}

void syncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void writeDurably(const QString& path, const QByteArray& bytes) { writeNew(path, bytes, true); }

// Renames `from` over `to` and puts the folder's entries on the disk. Raises a NumberedError.
void replaceDurably(const QString& from, const QString& to) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    throw errorFromErrno(errno, to, true);
  syncFolder(QFileInfo(to).path());
}

QString writerText(FolderLedger::Change change, const QString& runName) {
  return (change == FolderLedger::Change::Install ? QStringLiteral("install ")
                                                  : QStringLiteral("uninstall ")) +
         runName;
}

// Whether every file of `addon` is in `gameFolder` as the add-on left it.
bool isInPlace(const AddonLedger::Addon& addon, const QString& gameFolder) {
  for (const AddonLedger::File& file : addon.files) {
    const QString path = gameFolder + QLatin1Char('/') + file.path;
    if (QFileInfo(path).size() != static_cast<qint64>(file.size) ||
        FolderLedger::digestOf(path, file.digest) != file.digest)
      return false;
  }
  return true;
}
}  // namespace

FolderLedger::FolderLedger(QString gameFolder, bool settlesUninstalls)
    : FolderLedger(std::move(gameFolder), settlesUninstalls, true) {}

FolderLedger::FolderLedger(QString gameFolder, bool settlesUninstalls, bool reads)
    : gameFolder_(std::move(gameFolder)), settlesUninstalls_(settlesUninstalls) {
  settleLeftovers();
  if (reads) ledger_ = AddonLedger::read(gameFolder_, &why_);
}

QStringList FolderLedger::settleIn(const QString& gameFolder) {
  const FolderLedger settling(gameFolder, true, false);
  return settling.unfinishedUninstalls_;
}

FolderLedger::~FolderLedger() { drop(); }

void FolderLedger::settleLeftovers() {
  const QDir backups(backupsOf(gameFolder_));
  if (!backups.exists()) return;
  // Under the lock: a version an ended run left was staged on the ledger as it was then, and must
  // take its place before anyone stages a later one on top of it.
  const bool locked = lockFd_ < 0;
  if (locked && !lock()) return;  // the next run that can settles it
  for (const QFileInfo& info : backups.entryInfoList({PrivateNames::kLedger + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System)) {
    if (!PrivateNames::isLeftover(info)) continue;
    QString damage;
    const std::optional<AddonLedger> pending = [&] {
      const BoundedRead file = readBounded(info.filePath(), AddonLedger::kMaxSize);
      return file.bytes ? AddonLedger::fromText(*file.bytes, &damage) : std::optional<AddonLedger>();
    }();
    if (!pending) {
      QFile::remove(info.filePath());
      continue;
    }
    if (pending->lastWriter().startsWith(QLatin1String("uninstall "))) {
      if (!settlesUninstalls_) continue;
      unfinishedUninstalls_ << pending->lastWriter().mid(10);
    } else if (!pending->isEmpty() && isInPlace(pending->addons().back(), gameFolder_)) {
      // The archive was named whole before its process ended: this version is the true one.
      if (::rename(QFile::encodeName(info.filePath()).constData(),
                   QFile::encodeName(AddonLedger::pathIn(gameFolder_)).constData()) == 0) {
        syncFolder(backups.path());
        continue;
      }
    }
    QFile::remove(info.filePath());
  }
  if (locked) unlock();
}

bool FolderLedger::lock() {
  lockFd_ = ::open(QFile::encodeName(backupsOf(gameFolder_)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ < 0) return false;
  while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  return true;
}

bool FolderLedger::stage(const std::function<void(AddonLedger&)>& change, Change kind,
                         const QString& runName) {
  drop();
  QDir().mkpath(backupsOf(gameFolder_));
  if (!lock()) throw errorFromErrno(errno, backupsOf(gameFolder_), true);
  // A run that ended after staging, once this object was made, left its version to settle first.
  settleLeftovers();
  // Read again unless it is still the version this object put in place (a folder with thousands of
  // add-ons is not parsed once per archive).
  const std::optional<FileIdentity> current = FileIdentity::of(AddonLedger::pathIn(gameFolder_));
  if (!ledger_ || stale_ || !current || current != committed_)
    ledger_ = AddonLedger::read(gameFolder_, &why_);
  if (!ledger_) {
    unlock();
    return false;
  }
  // Changed in place: until commit() it is ahead of the file, and read again should it be dropped.
  stale_ = true;
  AddonLedger& next = *ledger_;
  change(next);
  staged_ = backupsOf(gameFolder_) + QLatin1Char('/') + PrivateNames::next(PrivateNames::kLedger);
  try {
    // Not synced: the version must outlive a kill, which the page cache sees to. After a power cut
    // it may be lost, and the ledger lacks that archive; the archive's files themselves are safe.
    writeNew(staged_, next.text(writerText(kind, runName)), false);
  } catch (const NumberedError&) {
    staged_.clear();
    unlock();
    throw;
  }
  return true;
}

void FolderLedger::unlock() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void FolderLedger::commit() {
  if (staged_.isEmpty()) return;
  // Put in place whole by a rename. Should even that fail, the version stays where it was written
  // and the next run settles it (the files it lists are named).
  const QString staged = std::exchange(staged_, QString());
  if (::rename(QFile::encodeName(staged).constData(),
               QFile::encodeName(AddonLedger::pathIn(gameFolder_)).constData()) == 0) {
    committed_ = FileIdentity::of(AddonLedger::pathIn(gameFolder_));
    stale_ = false;
  }
  unlock();
}

void FolderLedger::drop() {
  if (!staged_.isEmpty()) QFile::remove(staged_);
  staged_.clear();
  unlock();
}

void FolderLedger::keepCopyIn(const QString& runFolder) const {
  // The file's own bytes: undo puts back exactly what was there.
  const BoundedRead current = readBounded(AddonLedger::pathIn(gameFolder_), AddonLedger::kMaxSize);
  const QByteArray bytes = current.bytes ? *current.bytes : AddonLedger{}.text();
  QFile::remove(AddonLedger::keptCopyIn(runFolder));
  writeDurably(AddonLedger::keptCopyIn(runFolder), bytes);
}

void FolderLedger::restoreCopyFrom(const QString& runFolder, const QString& gameFolder) {
  const BoundedRead copy = readBounded(AddonLedger::keptCopyIn(runFolder), AddonLedger::kMaxSize);
  if (!copy.bytes) return;
  const QByteArray& bytes = *copy.bytes;
  QString damage;
  const std::optional<AddonLedger> before = AddonLedger::fromText(bytes, &damage);
  if (!before) return;
  if (before->isEmpty()) {
    // There was none: the backups folder may go once it is empty.
    QFile::remove(AddonLedger::pathIn(gameFolder));
    return;
  }
  const QString restored =
      backupsOf(gameFolder) + QLatin1Char('/') + PrivateNames::next(PrivateNames::kTemporary);
  try {
    writeDurably(restored, bytes);
    replaceDurably(restored, AddonLedger::pathIn(gameFolder));
  } catch (const NumberedError&) {
    QFile::remove(restored);
  }
}

QByteArray FolderLedger::digestOf(const QString& path, const QByteArray& like) {
  return FileDigest::isDigestText(like) || like.isEmpty() ? FileDigest::ofFile(path) : Sha1::ofFile(path);
}
