#include "engine/install/backup_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/files/atomic_file.h"
#include "engine/files/folder_tree.h"
#include "engine/numbered_error.h"

namespace {
const QString kJournal = QStringLiteral("journal.txt");
const QLatin1String kAdded("added ");
const QLatin1String kReplaced("replaced ");
constexpr off_t kMaxJournalSize = 16 * 1024 * 1024;  // some hundred thousand files

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A journal sits in a folder others may write to (a server's share): a path in it is used only
// when it stays below the destination.
bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  const QStringList parts = path.split(QLatin1Char('/'));
  return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
    return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
  });
}

// A run folder's name: its date and time, with "-N" for the N-th run of that second.
bool isRunName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d{1,6})?$"));
  return pattern.match(name).hasMatch();
}

// Runs in the order they happened: by date and time, then by their number in that second.
bool runBefore(const QString& a, const QString& b) {
  constexpr int kStamp = 19;  // "yyyy-MM-dd_HH-mm-ss"
  const int byTime = a.left(kStamp).compare(b.left(kStamp));
  if (byTime != 0) return byTime < 0;
  return a.mid(kStamp + 1).toInt() < b.mid(kStamp + 1).toInt();
}

// The run folders in the backups folder `fd`, oldest first; nothing else found there counts.
QStringList runsIn(int fd) {
  QStringList runs;
  const int own = ::dup(fd);
  if (own < 0) return runs;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return runs;
  }
  while (const dirent* item = ::readdir(dir)) {
    const QString name = QFile::decodeName(item->d_name);
    if (isRunName(name)) runs << name;
  }
  ::closedir(dir);
  std::sort(runs.begin(), runs.end(), runBefore);
  return runs;
}

// Makes `relative` (folders separated by "/") below `root`, each level that is missing.
void makeFolders(const QString& root, const QString& relative) {
  QString path = root;
  for (const QString& level : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + level;
    if (::mkdir(encoded(path).constData(), 0777) != 0 && errno != EEXIST)
      throw errorFromErrno(errno, path, true);
  }
}

// Writes a journal's lines into the run folder `folder`, on the disk before this returns.
void writeJournal(const QString& folder, const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) text += line.toUtf8() + '\n';
  const FolderHandle handle(folder);
  AtomicFile journal(handle);
  const QString target = folder + QLatin1Char('/') + kJournal;
  journal.writeAll(text.constData(), static_cast<size_t>(text.size()), target);
  journal.flush(target);  // the journal must outlive a crash in the middle of the moves it lists
  journal.commit(kJournal);
  handle.flush();
}

// The lines of the journal in the run folder `runFd`; empty text in `why` when it could be read.
QStringList readJournal(int runFd, const QString& shown, QString& why) {
  const int fd =
      ::openat(runFd, encoded(kJournal).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxJournalSize) {
    why =
        shown + QStringLiteral(" is not a journal of Vorlund's (missing, not a regular file, or too large)");
    if (fd >= 0) ::close(fd);
    return {};
  }
  QByteArray bytes(static_cast<qsizetype>(info.st_size), '\0');
  qsizetype have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, static_cast<size_t>(bytes.size() - have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += n;
  }
  ::close(fd);
  bytes.truncate(have);
  return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Undoes one journal line in `destination`, the run's files kept in `runFolder`. Empty when it
// was undone (or there was nothing to undo), otherwise why not.
QString undoLine(const QString& line, const QString& destination, const QString& runFolder,
                 BackupJournal::Undone& undone) {
  const bool added = line.startsWith(kAdded);
  if (!added && !line.startsWith(kReplaced)) return {};
  const QString path = line.mid(added ? kAdded.size() : kReplaced.size());
  if (!isSafeRelativePath(path))
    return EntryNames::escaped(path) + QStringLiteral(": not a path below the game folder");
  const QByteArray target = encoded(destination + QLatin1Char('/') + path);
  if (added) {
    if (::unlink(target.constData()) == 0)
      ++undone.removed;
    else if (errno != ENOENT)
      return path + QStringLiteral(": could not be removed: ") + systemText(errno);
    return {};
  }
  const QByteArray kept = encoded(runFolder + QLatin1Char('/') + path);
  struct stat info {};
  // Not in the backup: the run was interrupted before it replaced that file.
  if (::lstat(kept.constData(), &info) != 0 && errno == ENOENT) return {};
  if (::rename(kept.constData(), target.constData()) != 0)
    return path + QStringLiteral(": could not be put back: ") + systemText(errno);
  ++undone.restored;
  return {};
}
}  // namespace

BackupJournal::BackupJournal(QString destination, QString runName)
    : destination_(std::move(destination)), runName_(std::move(runName)) {}

QString BackupJournal::backupFolderOf(const QString& destination) {
  return destination + QStringLiteral("/Vorlund-Backup");
}

QString BackupJournal::runFolder() const {
  return backupFolderOf(destination_) + QLatin1Char('/') + runName_;
}

QString BackupJournal::backupPathOf(const QString& path) const {
  return runFolder() + QLatin1Char('/') + path;
}

void BackupJournal::record(std::vector<Step>& steps) {
  bool replaces = folderMade_;
  for (Step& step : steps) {
    const auto known = known_.constFind(step.path);
    if (known != known_.constEnd()) {
      step.change = Change::AlreadyOurs;
      continue;
    }
    known_.insert(step.path, step.change);
    lines_.emplace_back(step.path, step.change);
    if (step.change == Change::Replaced) {
      replaces = true;
      if (!folderMade_) makeRunFolder();
      // The old file's folder in the backup, made now so that moving it there cannot fail for want of it.
      const qsizetype cut = step.path.lastIndexOf(QLatin1Char('/'));
      if (cut > 0) makeFolders(runFolder(), step.path.left(cut));
    }
  }
  if (replaces) write();
}

void BackupJournal::forget(const std::vector<Step>& steps) {
  bool changed = false;
  for (const Step& step : steps) {
    if (step.change == Change::AlreadyOurs) continue;
    known_.remove(step.path);
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&step](const auto& entry) { return entry.first == step.path; });
    if (line != lines_.end()) lines_.erase(line);
    changed = true;
  }
  if (changed && folderMade_) write();
}

void BackupJournal::makeRunFolder() {
  const QString backups = backupFolderOf(destination_);
  if (::mkdir(encoded(backups).constData(), 0777) != 0 && errno != EEXIST)
    throw errorFromErrno(errno, backups, true);
  // Only a folder of its own: a symlink there would send the user's originals elsewhere.
  const int fd = FolderTree::openFolder(AT_FDCWD, encoded(backups));
  if (fd < 0)
    throw NumberedError(
        ErrorNumber::PathFileAccess,
        backups + QStringLiteral(" is not a folder (a symbolic link?): no backup can be kept there"));
  // The folder made here is this run's, whatever another run made in the same second.
  const QString base = runName_;
  for (int number = 1;; ++number) {
    const QString name = number == 1 ? base : base + QStringLiteral("-%1").arg(number);
    if (::mkdirat(fd, encoded(name).constData(), 0777) == 0) {
      runName_ = name;
      break;
    }
    if (errno != EEXIST || number >= 100000) {
      const int error = errno;
      ::close(fd);
      throw errorFromErrno(error, backups + QLatin1Char('/') + name, true);
    }
  }
  folderMade_ = true;
  removeOldRuns(fd);
  ::close(fd);
}

void BackupJournal::removeOldRuns(int backupsFd) const {
  const QStringList runs = runsIn(backupsFd);
  for (qsizetype i = 0; i + kRunsKept < runs.size(); ++i) FolderTree::remove(backupsFd, encoded(runs[i]));
}

void BackupJournal::write() {
  QStringList lines;
  for (const auto& [path, change] : lines_) lines << (change == Change::Added ? kAdded : kReplaced) + path;
  writeJournal(runFolder(), lines);
}

bool BackupJournal::undoNewest(const QString& destination, Undone& undone) {
  undone = {};
  const QString backups = backupFolderOf(destination);
  struct stat info {};
  if (::lstat(encoded(backups).constData(), &info) != 0) return false;
  const int backupsFd = FolderTree::openFolder(AT_FDCWD, encoded(backups));
  if (backupsFd < 0) {
    undone.refused = backups + QStringLiteral(" is not a folder (a symbolic link?): nothing was undone");
    return true;
  }
  const QStringList runs = runsIn(backupsFd);
  if (runs.isEmpty()) {
    ::close(backupsFd);
    return false;
  }
  undone.run = runs.last();
  const QString runFolder = backups + QLatin1Char('/') + undone.run;
  const int runFd = FolderTree::openFolder(backupsFd, encoded(undone.run));
  const auto refuse = [&](const QString& why) {
    undone.refused = why;
    if (runFd >= 0) ::close(runFd);
    ::close(backupsFd);
    return true;
  };
  if (runFd < 0)
    return refuse(runFolder + QStringLiteral(" is not a folder (a symbolic link?): nothing was undone"));
  const QString unsafe = FolderTree::firstUnsafeEntry(runFd, runFolder);
  if (!unsafe.isEmpty())
    return refuse(unsafe + QStringLiteral(" is a symbolic link or special file: nothing was undone"));
  QString unreadable;
  const QStringList lines = readJournal(runFd, runFolder + QLatin1Char('/') + kJournal, unreadable);
  if (!unreadable.isEmpty()) return refuse(unreadable + QStringLiteral(": nothing was undone"));

  // Newest first; what could not be undone stays in the journal, in its order.
  QStringList left;
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    const QString why = undoLine(*line, destination, runFolder, undone);
    if (why.isEmpty()) continue;
    undone.notUndone.prepend(why);
    left.prepend(*line);
  }
  ::close(runFd);
  if (left.isEmpty()) {
    FolderTree::remove(backupsFd, encoded(undone.run));
    ::close(backupsFd);
    ::rmdir(encoded(backups).constData());  // only when no run is left in it
    return true;
  }
  ::close(backupsFd);
  try {
    writeJournal(runFolder, left);
  } catch (const NumberedError& error) {
    undone.notUndone << error.description();
  }
  return true;
}
