#include "engine/install/backup_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/files/atomic_file.h"
#include "engine/files/bounded_read.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/folder_tree.h"
#include "engine/files/private_names.h"
#include "engine/install/game_folder_walk.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/numbered_error.h"

namespace {
const QString kJournal = QStringLiteral("journal.txt");
const QLatin1String kAdded("added ");
const QLatin1String kReplaced("replaced ");
constexpr off_t kMaxJournalSize = 16 * 1024 * 1024;  // some hundred thousand files

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
  // A descriptor of its own (not a dup, which would share the read position with `fd`).
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// Writes a journal's lines into the run folder `folder`, on the disk before this returns when
// `durable` (it lists originals the moves put in the backup).
void writeJournal(const QString& folder, const QStringList& lines, bool durable = true) {
  QByteArray text;
  for (const QString& line : lines) text += line.toUtf8() + '\n';
  const FolderHandle handle(folder);
  AtomicFile journal(handle);
  const QString target = folder + QLatin1Char('/') + kJournal;
  journal.writeAll(text.constData(), static_cast<size_t>(text.size()), target);
  if (durable) journal.flush(target);  // the journal must outlive a crash in the middle of the moves it lists
  journal.commit(kJournal);
  if (durable) handle.flush();
}

// Adds lines at the end of the journal in the run folder `folder`, on the disk before this returns
// when `durable`. Raises a NumberedError.
void appendToJournal(const QString& folder, const QStringList& lines, bool durable) {
  QByteArray text;
  for (const QString& line : lines) text += line.toUtf8() + '\n';
  const QString target = folder + QLatin1Char('/') + kJournal;
  const int fd = ::open(encoded(target).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw errorFromErrno(errno, target, false);
  if (const int error = FileOperations::writeAll(fd, text.constData(), static_cast<size_t>(text.size()));
      error != 0) {
    ::close(fd);
    throw errorFromErrno(error, target, false);
  }
  const bool synced = !durable || ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced) throw errorFromErrno(error, target, false);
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
  // A line a kill cut short while it was added is no line: its path may be another file's.
  bytes.truncate(bytes.lastIndexOf('\n') + 1);
  return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Closes a descriptor when it goes out of scope.
struct Closing {
  int fd;
  ~Closing() {
    if (fd >= 0) ::close(fd);
  }
};

QString throughFd(int fd) { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

// Puts the kept file `name` of the folder `keptFd` back as `name` in `targetFd`: renamed, or across
// file systems copied, put on the disk, named, and only then removed from the backup.
bool putBack(int keptFd, int targetFd, const QString& name, QString& why) {
  const QByteArray bare = encoded(name);
  if (::renameat(keptFd, bare.constData(), targetFd, bare.constData()) == 0) return true;
  if (errno != EXDEV) {
    why = systemText(errno);
    return false;
  }
  struct stat kept {};
  if (::fstatat(keptFd, bare.constData(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
    why = systemText(errno);
    return false;
  }
  const QString temporary = PrivateNames::next(PrivateNames::kStaged);
  try {
    FileOperations::copyInto(throughFd(keptFd) + QLatin1Char('/') + name, throughFd(targetFd), temporary,
                             static_cast<uint64_t>(kept.st_size));
    FileOperations::syncFileSystem(throughFd(targetFd));
  } catch (const NumberedError& error) {
    ::unlinkat(targetFd, encoded(temporary).constData(), 0);
    why = error.description();
    return false;
  }
  if (::renameat(targetFd, encoded(temporary).constData(), targetFd, bare.constData()) != 0) {
    why = systemText(errno);
    ::unlinkat(targetFd, encoded(temporary).constData(), 0);
    return false;
  }
  ::unlinkat(keptFd, bare.constData(), 0);
  return true;
}

// Undoes one journal line in the game folder `gameFd`, the run's files kept in `runFd`. Empty when
// it was undone (or there was nothing to undo), otherwise why not.
QString undoLine(const QString& line, int gameFd, int runFd, BackupJournal::Undone& undone) {
  const bool added = line.startsWith(kAdded);
  if (!added && !line.startsWith(kReplaced)) return {};
  const QStringList fields = line.mid(added ? kAdded.size() : kReplaced.size()).split(QLatin1Char('\t'));
  const QString& path = fields.first();
  if (!FolderTree::staysBelow(path) || fields.size() > 2)
    return EntryNames::escaped(path) + QStringLiteral(": not a path below the game folder");
  std::optional<FileIdentity> recorded;
  if (fields.size() == 2 && !(recorded = FileIdentity::fromText(fields[1])))
    return path + QStringLiteral(": the journal's record of it is damaged; kept");
  const QStringList parts = path.split(QLatin1Char('/'));
  const QString& name = parts.last();

  const int folderFd = GameFolderWalk::openParentOf(gameFd, parts, true);
  const Closing folder{folderFd};
  if (folderFd < 0 && errno != ENOENT)
    return path + QStringLiteral(": a folder on its way is a link or no folder; kept");
  std::optional<FileIdentity> current;
  if (folderFd >= 0) current = FileIdentity::at(folderFd, encoded(name).constData());
  // Only the file the run left there is the run's to remove or replace.
  if (current && recorded && *current != *recorded) {
    // A file the run was to replace but never reached (it was stopped first) is still the one it
    // found, and nothing of it is kept in the backup: nothing to undo.
    // Nor is one kept as a link to itself (the run was stopped before its new version took the
    // name): it is still the one it found.
    if (!added) {
      const int keptFd = GameFolderWalk::openParentOf(runFd, parts, false);
      const Closing kept{keptFd};
      struct stat info {};
      if (keptFd < 0 || ::fstatat(keptFd, encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
      if (info.st_dev == current->device && info.st_ino == current->inode) {
        ::unlinkat(keptFd, encoded(name).constData(), 0);  // the second name goes; the file stays
        return {};
      }
    }
    return path + QStringLiteral(": changed since that run; kept");
  }
  if (added) {
    if (!current) return {};
    if (::unlinkat(folderFd, encoded(name).constData(), 0) != 0)
      return path + QStringLiteral(": could not be removed: ") + systemText(errno);
    ++undone.removed;
    return {};
  }
  const int keptFd = GameFolderWalk::openParentOf(runFd, parts, false);
  const Closing kept{keptFd};
  struct stat info {};
  // Not in the backup: the run was interrupted before it replaced that file.
  if (keptFd < 0 || ::fstatat(keptFd, encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  QString why;
  if (folderFd < 0) why = systemText(ENOENT);
  if (why.isEmpty() && putBack(keptFd, folderFd, name, why)) {
    ++undone.restored;
    return {};
  }
  return path + QStringLiteral(": could not be put back: ") + why;
}

// Removes a run folder that undo emptied: its journal and the folders left empty, never a file
// someone else put there (the folder then stays).
void removeEmptied(int backupsFd, const QByteArray& run) {
  const int runFd = FolderTree::openFolder(backupsFd, run);
  if (runFd < 0) return;
  ::unlinkat(runFd, encoded(kJournal).constData(), 0);
  // The run's copy of the ledger, and the versions it kept for the ledger's stacks, go with it.
  ::unlinkat(runFd, "ledger-before.txt", 0);
  FolderTree::remove(runFd, QByteArrayLiteral(".vorlund-stack"));
  const std::function<void(int)> removeEmptyFolders = [&](int fd) {
    const int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
      if (own >= 0) ::close(own);
      return;
    }
    std::vector<QByteArray> folders;
    while (const dirent* item = ::readdir(dir))
      if (item->d_type == DT_DIR && std::strcmp(item->d_name, ".") != 0 &&
          std::strcmp(item->d_name, "..") != 0)
        folders.emplace_back(item->d_name);
    ::closedir(dir);
    for (const QByteArray& folder : folders) {
      const int inner = FolderTree::openFolder(fd, folder);
      if (inner < 0) continue;
      removeEmptyFolders(inner);
      ::close(inner);
      ::unlinkat(fd, folder.constData(), AT_REMOVEDIR);
    }
  };
  removeEmptyFolders(runFd);
  ::close(runFd);
  ::unlinkat(backupsFd, run.constData(), AT_REMOVEDIR);
}
}  // namespace

BackupJournal::BackupJournal(QString destination, QString runName)
    : destination_(std::move(destination)), runName_(std::move(runName)) {}

QString BackupJournal::newRunName() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

QString BackupJournal::backupFolderOf(const QString& destination) {
  return destination + QStringLiteral("/Vorlund-Backup");
}

QString BackupJournal::runFolder() const {
  return backupFolderOf(destination_) + QLatin1Char('/') + runName_;
}

QString BackupJournal::backupPathOf(const QString& path) const {
  return runFolder() + QLatin1Char('/') + path;
}

void BackupJournal::setLedger(FolderLedger* ledger) {
  ledger_ = ledger;
  keepAdditions_ = true;
}

QString BackupJournal::keepStacked(const QString& path) {
  if (!folderMade_) makeRunFolder();
  const QString stacked = QStringLiteral(".vorlund-stack/%1/").arg(++stacked_) + path;
  makeFolders(runFolder(), stacked.left(stacked.lastIndexOf(QLatin1Char('/'))));
  return runName_ + QLatin1Char('/') + stacked;
}

void BackupJournal::record(std::vector<Step>& steps) {
  if (keepAdditions_ && !folderMade_ && !steps.empty()) makeRunFolder();
  bool replaces = folderMade_;
  for (Step& step : steps) {
    const auto known = known_.constFind(step.path);
    if (known != known_.constEnd()) {
      step.change = Change::AlreadyOurs;
      // The file undo must find there is the newest this run wrote.
      for (Line& line : lines_)
        if (line.path == step.path) {
          line.installed = step.installed;
          rewrite_ = true;
        }
      continue;
    }
    known_.insert(step.path, step.change);
    lines_.push_back({step.path, step.change, step.installed});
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

void BackupJournal::keepRunNow() {
  if (!folderMade_) makeRunFolder();
  if (written_ == 0 || rewrite_ || written_ < lines_.size()) write();
}

void BackupJournal::forget(const std::vector<Step>& steps) {
  bool changed = false;
  for (const Step& step : steps) {
    if (step.change == Change::AlreadyOurs) continue;
    known_.remove(step.path);
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&step](const Line& entry) { return entry.path == step.path; });
    if (line != lines_.end()) {
      lines_.erase(line);
      rewrite_ = true;
    }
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
  // Numbered after every run of that second still there: a number freed by the rotation is not
  // given again, or the new run would sort as the oldest.
  const QString base = runName_;
  int first = 1;
  for (const QString& run : runsIn(fd))
    if (run.startsWith(base) && (run.size() == base.size() || run.at(base.size()) == QLatin1Char('-')))
      first = std::max(first, run.mid(base.size() + 1).toInt() + 1);
  for (int number = first;; ++number) {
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
  if (ledger_) ledger_->keepCopyIn(runFolder());
  removeOldRuns(fd);
  ::close(fd);
}

// The newest kRunsKept runs stay, and every older run that keeps a file an installed add-on
// replaced (until that add-on is uninstalled).
void BackupJournal::removeOldRuns(int backupsFd) const {
  const QStringList runs = runsIn(backupsFd);
  QSet<QString> pinned;
  if (ledger_ && ledger_->usable()) pinned = ledger_->ledger().keptRuns();
  for (qsizetype i = 0; i + kRunsKept < runs.size(); ++i)
    if (!pinned.contains(runs[i])) FolderTree::remove(backupsFd, encoded(runs[i]));
}

// Adds the lines recorded since the last write at the journal's end; writes it whole when a line
// it holds changed or went (a run of thousands of archives does not write it once per archive).
void BackupJournal::write() {
  const bool whole = rewrite_ || written_ == 0 || written_ > lines_.size();
  QStringList lines;
  for (size_t i = whole ? 0 : written_; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    lines << (line.change == Change::Added ? kAdded : kReplaced) + line.path +
                 (line.installed ? QLatin1Char('\t') + line.installed->text() : QString());
  }
  // A journal of added files alone need not outlive a power cut: what it lists can only be left
  // behind, never lost.
  const bool replaces = std::any_of(lines_.begin(), lines_.end(),
                                    [](const Line& line) { return line.change == Change::Replaced; });
  if (whole)
    writeJournal(runFolder(), lines, replaces);
  else if (!lines.isEmpty())
    appendToJournal(runFolder(), lines, replaces);
  written_ = lines_.size();
  rewrite_ = false;
}

namespace {
// A few names, then how many more: a run of a thousand archives is said in one line.
QString fewNames(const QStringList& names) {
  constexpr qsizetype kShown = 3;
  if (names.size() <= kShown + 1) return names.join(QStringLiteral(", "));
  return names.mid(0, kShown).join(QStringLiteral(", ")) +
         QStringLiteral(" and %1 more").arg(names.size() - kShown);
}
}  // namespace

QString BackupJournal::Newest::shown() const {
  if (!uninstalled.isEmpty() && installed.isEmpty())
    return QStringLiteral("the uninstall of ") + fewNames(uninstalled);
  if (!installed.isEmpty() && uninstalled.isEmpty())
    return QStringLiteral("the run that installed ") + fewNames(installed);
  return QStringLiteral("the run of ") + run;
}

std::optional<BackupJournal::Newest> BackupJournal::describeNewest(const QString& destination) {
  const QString backups = backupFolderOf(destination);
  const int backupsFd = FolderTree::openFolder(AT_FDCWD, encoded(backups));
  if (backupsFd < 0) return std::nullopt;
  const Closing closingBackups{backupsFd};
  const QStringList runs = runsIn(backupsFd);
  if (runs.isEmpty()) return std::nullopt;
  Newest newest;
  newest.run = runs.last();
  const int runFd = FolderTree::openFolder(backupsFd, encoded(newest.run));
  const Closing closingRun{runFd};
  const QString runFolder = backups + QLatin1Char('/') + newest.run;
  if (runFd < 0) {
    newest.unreadable = runFolder + QStringLiteral(" is not a folder (a symbolic link?)");
    return newest;
  }
  for (const QString& line : readJournal(runFd, runFolder + QLatin1Char('/') + kJournal, newest.unreadable)) {
    if (line.startsWith(kAdded)) ++newest.added;
    if (line.startsWith(kReplaced)) ++newest.replaced;
  }
  // What the run did to the list of add-ons: its copy of the list as it was, against the list now.
  QString why;
  const BoundedRead before = readBounded(AddonLedger::keptCopyIn(runFolder), AddonLedger::kMaxSize);
  if (!before.bytes) return newest;
  const std::optional<AddonLedger> was = AddonLedger::fromText(*before.bytes, &why);
  const std::optional<AddonLedger> now = AddonLedger::read(destination, &why);
  if (!was || !now) return newest;
  for (const AddonLedger::Addon& addon : now->addons()) {
    const AddonLedger::Addon* old = was->findId(addon.id);
    if (!old || old->installed != addon.installed) newest.installed << addon.name;
  }
  for (const AddonLedger::Addon& addon : was->addons())
    if (!now->findId(addon.id)) newest.uninstalled << addon.name;
  return newest;
}

bool BackupJournal::undoNewest(const QString& destination, Undone& undone, bool wait) {
  undone = {};
  const QString backups = backupFolderOf(destination);
  struct stat info {};
  if (::lstat(encoded(backups).constData(), &info) != 0) return false;
  // The game folder as the user names it (a link to it followed once), and below it nothing else.
  const int gameFd = ::open(encoded(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Closing game{gameFd};
  if (gameFd < 0) return false;
  // No install may move an original into the backup while undo reads and empties it.
  if (::flock(gameFd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
    undone.refused = QStringLiteral("a Vorlund run is installing into ") + destination +
                     QStringLiteral(": nothing was undone (try again once it has ended)");
    return true;
  }
  const int backupsFd = FolderTree::openFolder(gameFd, QByteArrayLiteral("Vorlund-Backup"));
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
    const QString why = undoLine(*line, gameFd, runFd, undone);
    if (why.isEmpty()) continue;
    undone.notUndone.prepend(why);
    left.prepend(*line);
  }
  ::close(runFd);
  if (left.isEmpty()) {
    // The run is taken back whole: so is what it wrote in the ledger of add-ons.
    FolderLedger::restoreCopyFrom(runFolder, destination);
    removeEmptied(backupsFd, encoded(undone.run));
    ::close(backupsFd);
    ::unlinkat(gameFd, "Vorlund-Backup", AT_REMOVEDIR);  // only when no run is left in it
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
