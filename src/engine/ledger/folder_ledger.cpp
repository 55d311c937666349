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
#include <QList>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/files/file_digest.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/private_names.h"
#include "engine/ledger/sha1.h"
#include "engine/numbered_error.h"

namespace {
QString backupsOf(const QString& gameFolder) { return gameFolder + QStringLiteral("/Vorlund-Backup"); }

// Writes `bytes` as a new file `path` and, when `durable`, puts it on the disk. Raises a NumberedError.
void writeNew(const QString& path, const QByteArray& bytes, bool durable) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw errorFromErrno(errno, path, true);
  if (const int error = FileOperations::writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
      error != 0) {
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
    throw errorFromErrno(error, path, true);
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

// A version of the ledger an ended process left beside it; none when it cannot be read.
std::optional<AddonLedger> versionIn(const QFileInfo& info) {
  QString damage;
  const BoundedRead file = readBounded(info.filePath(), AddonLedger::kMaxSize);
  return file.bytes ? AddonLedger::fromText(*file.bytes, &damage) : std::nullopt;
}

// Whether an install's version of the ledger had its add-on named whole.
bool isNamedWhole(const AddonLedger& version, const QString& gameFolder) {
  return !version.lastWriter().startsWith(QLatin1String("uninstall ")) && !version.isEmpty() &&
         isInPlace(version.addons().back(), gameFolder);
}

const QByteArray kAdditionsHeader = QByteArrayLiteral("Vorlund additions 1");
const QByteArray kNamed = QByteArrayLiteral("named");

// The add-ons of a run's additions that the ledger is to list: each one marked named, and one not
// marked (its process ended between its names and the mark) when every file of it is there as
// recorded. `run` is the run that wrote them.
std::vector<AddonLedger::Addon> additionsToList(const QByteArray& text, const QString& gameFolder,
                                                QString* run) {
  std::vector<AddonLedger::Addon> listed;
  const QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || lines.first() != kAdditionsHeader) return listed;
  QByteArray block;
  bool named = false;
  const auto take = [&] {
    QString why;
    if (!block.isEmpty())
      if (std::optional<AddonLedger::Addon> addon = AddonLedger::addonFromLines(block, &why);
          addon && (named || isInPlace(*addon, gameFolder)))
        listed.push_back(std::move(*addon));
    block.clear();
    named = false;
  };
  // The last line is whole only when the text ends in a line break.
  for (qsizetype n = 1; n + 1 < lines.size(); ++n) {
    const QByteArray& line = lines[n];
    if (n == 1 && line.startsWith("run\t")) {
      *run = QString::fromUtf8(line.mid(4));
    } else if (line == kNamed) {
      named = !block.isEmpty();
    } else if (line.startsWith("addon\t")) {
      take();
      block = line + '\n';
    } else if (!line.isEmpty()) {
      block += line + '\n';
    }
  }
  take();
  return listed;
}
}  // namespace

FolderLedger::FolderLedger(QString gameFolder, bool settlesUninstalls)
    : FolderLedger(std::move(gameFolder), settlesUninstalls, true) {}

FolderLedger::FolderLedger(QString gameFolder, ReadOnly)
    : gameFolder_(std::move(gameFolder)), settlesUninstalls_(false) {
  ledger_ = AddonLedger::read(gameFolder_, &why_);
  const QDir backups(backupsOf(gameFolder_));
  if (!ledger_ || !backups.exists()) return;
  // What the next writer would settle, seen as it would be.
  for (const QFileInfo& info : backups.entryInfoList({PrivateNames::kLedger + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System))
    if (PrivateNames::isLeftover(info))
      if (std::optional<AddonLedger> pending = versionIn(info);
          pending && isNamedWhole(*pending, gameFolder_))
        ledger_ = std::move(pending);
  for (const QFileInfo& info : backups.entryInfoList({PrivateNames::kAdditions + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System)) {
    if (!PrivateNames::isLeftover(info)) continue;
    const BoundedRead read = readBounded(info.filePath(), AddonLedger::kMaxSize);
    QString run;
    if (read.bytes)
      for (AddonLedger::Addon& addon : additionsToList(*read.bytes, gameFolder_, &run))
        ledger_->recordInstall(std::move(addon));
  }
}

FolderLedger::FolderLedger(QString gameFolder, bool settlesUninstalls, bool reads)
    : gameFolder_(std::move(gameFolder)), settlesUninstalls_(settlesUninstalls) {
  settleLeftovers();
  if (reads) ledger_ = AddonLedger::read(gameFolder_, &why_);
}

QStringList FolderLedger::settleIn(const QString& gameFolder, bool uninstalls) {
  const FolderLedger settling(gameFolder, uninstalls, false);
  return settling.unfinishedUninstalls_;
}

FolderLedger::~FolderLedger() {
  drop();
  try {
    finish();
  } catch (const NumberedError&) {
    // The additions stay beside the ledger: the next opening of it takes them.
  }
  if (additionsFd_ >= 0) ::close(additionsFd_);
}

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
    const std::optional<AddonLedger> pending = versionIn(info);
    if (!pending) {
      QFile::remove(info.filePath());
      continue;
    }
    if (pending->lastWriter().startsWith(QLatin1String("uninstall "))) {
      if (!settlesUninstalls_) continue;
      unfinishedUninstalls_ << pending->lastWriter().mid(10);
    } else if (isNamedWhole(*pending, gameFolder_)) {
      // The archive was named whole before its process ended: this version is the true one.
      if (::rename(QFile::encodeName(info.filePath()).constData(),
                   QFile::encodeName(AddonLedger::pathIn(gameFolder_)).constData()) == 0) {
        syncFolder(backups.path());
        continue;
      }
    }
    QFile::remove(info.filePath());
  }
  for (const QFileInfo& info : backups.entryInfoList({PrivateNames::kAdditions + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System)) {
    if (!PrivateNames::isLeftover(info)) continue;
    try {
      mergeAdditions(info.filePath(), false);
    } catch (const NumberedError&) {
      // Left for the next opening that can write here.
    }
  }
  if (locked) unlock();
}

// Lists the add-ons of the additions at `path` in the ledger file, and removes them. With the lock
// held. Raises a NumberedError when the ledger cannot be written (the additions then stay).
void FolderLedger::mergeAdditions(const QString& path, bool ofThisProcess) {
  const BoundedRead read = readBounded(path, AddonLedger::kMaxSize);
  QString run;
  std::vector<AddonLedger::Addon> added =
      read.bytes ? additionsToList(*read.bytes, gameFolder_, &run) : std::vector<AddonLedger::Addon>();
  if (!added.empty()) {
    QString why;
    std::optional<AddonLedger> merged = AddonLedger::read(gameFolder_, &why);
    if (!merged) return;  // a damaged ledger takes nothing; the additions stay beside it
    for (AddonLedger::Addon& addon : added) merged->recordInstall(std::move(addon));
    const QString version =
        backupsOf(gameFolder_) + QLatin1Char('/') + PrivateNames::next(PrivateNames::kLedger);
    writeNew(version, merged->text(writerText(Change::Install, run)), false);
    if (::rename(QFile::encodeName(version).constData(),
                 QFile::encodeName(AddonLedger::pathIn(gameFolder_)).constData()) != 0) {
      const int error = errno;
      QFile::remove(version);
      throw errorFromErrno(error, AddonLedger::pathIn(gameFolder_), true);
    }
    if (ofThisProcess) {
      committed_ = FileIdentity::of(AddonLedger::pathIn(gameFolder_));
      ledger_ = std::move(merged);
      stale_ = false;
    }
  }
  QFile::remove(path);
}

void FolderLedger::appendToAdditions(const QByteArray& text) {
  if (const int error =
          FileOperations::writeAll(additionsFd_, text.constData(), static_cast<size_t>(text.size()));
      error != 0)
    throw errorFromErrno(error, additions_, true);
}

void FolderLedger::stageInstall(const AddonLedger::Addon& addon, const QString& runName) {
  drop();
  if (!ledger_) throw NumberedError(ErrorNumber::PathFileAccess, why_);
  if (additionsFd_ < 0) {
    QDir().mkpath(backupsOf(gameFolder_));
    additions_ = backupsOf(gameFolder_) + QLatin1Char('/') + PrivateNames::next(PrivateNames::kAdditions);
    additionsFd_ = ::open(QFile::encodeName(additions_).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (additionsFd_ < 0) throw errorFromErrno(errno, additions_, true);
    appendToAdditions(kAdditionsHeader + "\nrun\t" + runName.toUtf8() + '\n');
  }
  struct stat info {};
  if (::fstat(additionsFd_, &info) != 0) throw errorFromErrno(errno, additions_, true);
  additionsSize_ = info.st_size;
  // Not synced, as a version is not: the page cache outlives a kill.
  try {
    appendToAdditions(AddonLedger::linesOf(addon));
  } catch (const NumberedError&) {
    // What was appended is cut off again; were it to stay, it is never marked named, and its files
    // never get their names.
    if (::ftruncate(additionsFd_, additionsSize_) != 0) {
    }
    throw;
  }
  AddonLedger::Addon listed = addon;
  listed.lines.clear();  // the ledger may change its record as it lists it
  ledger_->recordInstall(std::move(listed));
  additionStaged_ = true;
  additionsPending_ = true;
}

void FolderLedger::finish() {
  drop();
  if (!additionsPending_) return;
  if (!lock()) throw errorFromErrno(errno, backupsOf(gameFolder_), true);
  try {
    mergeAdditions(additions_, true);
  } catch (const NumberedError&) {
    unlock();
    throw;
  }
  unlock();
  ::close(std::exchange(additionsFd_, -1));
  additions_.clear();
  additionsPending_ = false;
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
  finish();  // a whole version is written on the ledger with the run's installs in it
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
  if (additionStaged_) {
    // Should the mark not be written, the addition is taken all the same while its files are there.
    try {
      appendToAdditions(kNamed + '\n');
    } catch (const NumberedError&) {
    }
    additionStaged_ = false;
    return;
  }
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
  if (additionStaged_) {
    additionStaged_ = false;
    if (::ftruncate(additionsFd_, additionsSize_) != 0) {
      // Never marked named, it is dropped by whoever takes the additions while its files are not there.
    }
    // The ledger as it was before this addition: the file, and the run's additions before it.
    ledger_ = AddonLedger::read(gameFolder_, &why_);
    const BoundedRead read = readBounded(additions_, AddonLedger::kMaxSize);
    QString run;
    if (ledger_ && read.bytes)
      for (AddonLedger::Addon& addon : additionsToList(*read.bytes, gameFolder_, &run))
        ledger_->recordInstall(std::move(addon));
    stale_ = true;
  }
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
