#include "engine/install/install_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/files/file_digest.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/private_names.h"
#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/numbered_error.h"
#include "engine/package/unreal_package.h"

namespace {
using PrivateNames::kInner;
using PrivateNames::kStaged;
using PrivateNames::next;

// How deep below a game folder leftovers are looked for (umod packages name folders a few levels down).
constexpr int kLeftoverDepth = 8;

std::function<void(int)>& afterRename() {
  static std::function<void(int)> hook;
  return hook;
}

void countRename() {
  static std::atomic<int> renames{0};
  if (afterRename()) afterRename()(++renames);
}

bool renamePath(const QString& from, const QString& to) {
  const bool renamed = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
  if (renamed) countRename();
  return renamed;
}

QString joined(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The target folders of a commit, each opened once: a file is moved by its bare names, without
// walking the folder's path for every file.
class OpenFolders {
 public:
  OpenFolders() = default;
  OpenFolders(const OpenFolders&) = delete;
  OpenFolders& operator=(const OpenFolders&) = delete;
  ~OpenFolders() {
    for (const int fd : std::as_const(fds_)) ::close(fd);
  }
  // Moves `from` onto `to` in `folder`; false with errno set when it could not.
  bool rename(const QString& folder, const QString& from, const QString& to) {
    auto found = fds_.find(folder);
    if (found == fds_.end()) {
      const int fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return false;
      found = fds_.insert(folder, fd);
    }
    const bool renamed = ::renameat(*found, QFile::encodeName(from).constData(), *found,
                                    QFile::encodeName(to).constData()) == 0;
    if (renamed) countRename();
    return renamed;
  }

 private:
  QHash<QString, int> fds_;
};
}  // namespace

InstallTransaction::InstallTransaction(const DestinationFolder& destination, BackupJournal* journal)
    : held_(destination), destination_(destination.root()), journal_(journal) {}

InstallTransaction::~InstallTransaction() {
  try {
    discard();
  } catch (const std::exception&) {
    // Nothing more can be done while unwinding; the next run removes what is left.
  }
}

// The destination's subfolder of that path ("Maps", "Help/Extra", or "" for the destination
// itself), each level found in any letter case and made when there is none.
QString InstallTransaction::folderFor(const QString& subfolder) {
  if (subfolder.isEmpty()) return destination_;
  const QString key = EntryNames::sameFileKey(subfolder);
  if (const auto known = folders_.constFind(key); known != folders_.constEnd()) return *known;
  const qsizetype cut = subfolder.lastIndexOf(QLatin1Char('/'));
  const QString parent = cut < 0 ? destination_ : folderFor(subfolder.left(cut));
  const QString level = subfolder.mid(cut + 1);
  const QString levelKey = EntryNames::sameFileKey(level);
  QString found;
  for (const QString& entry : QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (entry == level) {
      found = entry;
      break;
    }
    if (found.isEmpty() && EntryNames::sameFileKey(entry) == levelKey) found = entry;
  }
  if (found.isEmpty()) {
    found = level.normalized(QString::NormalizationForm_C);
    const QByteArray path = QFile::encodeName(joined(parent, found));
    if (::mkdir(path.constData(), 0777) == 0) {
      madeFolders_.append(joined(parent, found));
      held_.noteMadeFolder(joined(parent, found));
    } else if (errno != EEXIST)
      throw errorFromErrno(errno, joined(parent, found), true);
  }
  const QString path = joined(parent, found);
  folders_.insert(key, path);
  return path;
}

std::pair<QString, QString> InstallTransaction::finalNameIn(const QString& folder, const QString& name) {
  const QString existing = held_.names().existing(folder, EntryNames::sameFileKey(name));
  if (existing.isEmpty() || keepGivenNames_) return {name.normalized(QString::NormalizationForm_C), existing};
  return {existing, existing};
}

InstallTransaction::Staged InstallTransaction::stage(const QString& subfolder, const QString& name) {
  const QString path = subfolder.isEmpty() ? name : subfolder + QLatin1Char('/') + name;
  if (!EntryNames::isSafeRelativePath(path))
    throw NumberedError(ErrorNumber::InvalidFileFormat,
                        QStringLiteral("unsafe entry name: %1").arg(EntryNames::escaped(path.left(80))));
  const QString folder = folderFor(subfolder);
  const auto [finalName, replacedName] = finalNameIn(folder, name);
  auto relative = relativeFolders_.constFind(folder);
  if (relative == relativeFolders_.constEnd())
    relative = relativeFolders_.insert(
        folder, folder == destination_ ? QString() : QDir(destination_).relativeFilePath(folder));
  File file{folder, *relative, next(kStaged), finalName, name, replacedName};
  const QString target = folder + QLatin1Char('/') + EntryNames::sameFileKey(name);
  if (const auto earlier = byTarget_.constFind(target); earlier != byTarget_.constEnd()) {
    // Two entries for one file: the later one is installed.
    File& replaced = files_[*earlier];
    ::unlink(QFile::encodeName(joined(replaced.folder, replaced.stagedName)).constData());
    byStagedName_.remove(replaced.stagedName);
    byStagedName_.insert(file.stagedName, *earlier);
    replaced = file;
  } else {
    byTarget_.insert(target, files_.size());
    byStagedName_.insert(file.stagedName, files_.size());
    files_.push_back(file);
  }
  needsSync_ = true;
  ++staged_;
  return {file.folder, file.stagedName, file.finalName, held_.shown(file.folder)};
}

std::vector<InstallTransaction::StagedFile> InstallTransaction::stagedFiles() const {
  std::vector<StagedFile> staged;
  staged.reserve(files_.size());
  for (const File& file : files_)
    staged.push_back({joined(file.folder, file.stagedName),
                      file.relativeFolder.isEmpty() ? file.finalName
                                                    : file.relativeFolder + QLatin1Char('/') + file.finalName,
                      file.replaces() ? joined(file.folder, file.replacedName) : QString()});
  return staged;
}

bool InstallTransaction::lookUpNamesAgain() {
  bool changed = false;
  for (File& file : files_) {
    const auto [finalName, replacedName] = finalNameIn(file.folder, file.requestedName);
    changed = changed || finalName != file.finalName || replacedName != file.replacedName;
    file.finalName = finalName;
    file.replacedName = replacedName;
  }
  return changed;
}

QString InstallTransaction::finalNameOf(const QString& stagedName) const {
  const auto found = byStagedName_.constFind(stagedName);
  return found == byStagedName_.constEnd() ? QString() : files_[*found].finalName;
}

QString InstallTransaction::stagedPath(const QString& target) const {
  for (const File& file : files_)
    if (joined(file.folder, file.finalName) == target) return joined(file.folder, file.stagedName);
  return target;
}

QString InstallTransaction::innerArchiveFolder() {
  const QString folder = joined(folderFor(QStringLiteral("Temp")), next(kInner));
  if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) throw errorFromErrno(errno, folder, true);
  innerFolders_.append(folder);
  return folder;
}

void InstallTransaction::startSyncEarly() {
  if (earlySync_.joinable() || files_.empty() || !needsSync_) return;
  earlySync_ = std::thread([destination = destination_] {
    try {
      FileOperations::syncFileSystem(destination);
    } catch (const NumberedError&) {
      // The sync before the names are given meets it again, and says so.
    }
  });
}

void InstallTransaction::syncInBackground() {
  hashInBackground();
  if (backgroundSync_.joinable() || files_.empty() || !needsSync_) return;
  backgroundCovers_ = staged_;
  backgroundSynced_ = false;
  // A sync waits for what was written before it began, not for what the next archive writes
  // meanwhile.
  backgroundSync_ = std::thread([this, destination = destination_] {
    try {
      FileOperations::syncFileSystem(destination);
      backgroundSynced_ = true;
    } catch (const NumberedError&) {
      // commit() syncs again, and says what it meets.
    }
  });
}

// The digest of each file staged so far whose writer gave none (a copy the kernel made), for the
// ledger, on a thread of its own while the run goes on to the next archive (the files are private
// to this transaction: nobody changes them).
void InstallTransaction::hashInBackground() {
  if (!hashForLedger_ || backgroundHash_.joinable() || files_.empty()) return;
  QStringList paths;
  {
    const std::lock_guard<std::mutex> lock(hashesMutex_);
    for (const File& file : files_)
      if (const QString path = joined(file.folder, file.stagedName); hashes_.count(path) == 0) paths << path;
  }
  if (paths.isEmpty()) return;
  backgroundHash_ = std::thread([this, paths] {
    for (const QString& path : paths) {
      QByteArray digest = FileDigest::ofFile(path);
      const std::lock_guard<std::mutex> lock(hashesMutex_);
      hashes_.emplace(path, std::move(digest));
    }
  });
}

void InstallTransaction::noteDigest(const QString& stagedPath, const QByteArray& digest) {
  const std::lock_guard<std::mutex> lock(hashesMutex_);
  hashes_[stagedPath] = digest;
}

QByteArray InstallTransaction::digestOf(const QString& stagedPath) {
  {
    const std::lock_guard<std::mutex> lock(hashesMutex_);
    if (const auto known = hashes_.find(stagedPath); known != hashes_.end() && !known->second.isEmpty())
      return known->second;
  }
  QByteArray digest = FileDigest::ofFile(stagedPath);
  const std::lock_guard<std::mutex> lock(hashesMutex_);
  hashes_[stagedPath] = digest;
  return digest;
}

// The digest of a staged file of the kind `recorded` is: a line of a list an older version wrote
// holds a SHA-1, and the file is read for that one.
QByteArray InstallTransaction::digestLike(const QString& stagedPath, const QByteArray& recorded) {
  if (FileDigest::isDigestText(recorded)) return digestOf(stagedPath);
  return FolderLedger::digestOf(stagedPath, recorded);
}

void InstallTransaction::finishEarlySync() {
  if (backgroundHash_.joinable()) backgroundHash_.join();
  if (earlySync_.joinable()) earlySync_.join();
  if (backgroundSync_.joinable()) backgroundSync_.join();
  if (backgroundSynced_ && backgroundCovers_ == staged_) needsSync_ = false;
  backgroundSynced_ = false;
}

bool InstallTransaction::sameAsListed(const LedgerEntry& entry) {
  take(entry);
  if (!ledger_ || !ledger_->usable() || addonId_.isEmpty() || !hashForLedger_ || files_.empty()) return false;
  finishEarlySync();  // the staged files' hashes are taken in the background
  const AddonLedger& ledger = ledger_->ledger();
  const AddonLedger::Addon* listed = ledger.findId(addonId_);
  if (!listed || listed->files.size() != files_.size()) return false;
  for (const File& file : files_) {
    // A file new to the folder, or one that takes a twin's name, is a change.
    if (!file.replaces() || file.replacedName != file.finalName) return false;
    const QString path = file.relativeFolder.isEmpty()
                             ? file.finalName
                             : file.relativeFolder + QLatin1Char('/') + file.finalName;
    const AddonLedger::File* record = listed->file(path);
    if (!record || ledger.ownerOf(path) != listed) return false;
    if (digestLike(joined(file.folder, file.stagedName), record->digest) != record->digest) return false;
    const QString target = joined(file.folder, file.finalName);
    if (static_cast<uint64_t>(QFileInfo(target).size()) != record->size ||
        FolderLedger::digestOf(target, record->digest) != record->digest)
      return false;
  }
  return true;
}

QString InstallTransaction::commit(const LedgerEntry* entry) {
  take(entry ? *entry : LedgerEntry{});
  finishEarlySync();
  if (files_.empty()) {
    madeFolders_.clear();
    return {};
  }
  // The files' data reach the disk before any of them gets its name: after a power cut in the
  // middle of the moves below, every file that has its name is whole.
  if (needsSync_) FileOperations::syncFileSystem(destination_);
  needsSync_ = false;
  // The sync may have taken long enough for a share to be unmounted or the folder swapped.
  if (QString moved = held_.whyMoved(); !moved.isEmpty()) return moved;

  // The run knows the names in its folders from one listing each; a file named there beside it
  // meanwhile (another run, the user) is replaced only as what it is, kept in the backup.
  if (nameTakenMeanwhile()) lookUpNamesAgain();
  Naming naming = journalSteps();
  stageLedger(naming);
  planAsides(naming);
  {
    // Should the names be cut by a kill, the next operation on this folder takes them back from this.
    std::optional<NamingRecord> record;
    try {
      record.emplace(destination_, namesOf(naming));
    } catch (const NumberedError&) {
      if (journal_) journal_->forget(naming.steps);
      if (ledger_) ledger_->drop();
      throw;
    }
    nameAll(naming);
    if (ledger_) ledger_->commit();
  }
  for (const File& file : files_) held_.names().named(file.folder, file.finalName, file.replacedName);
  // A replaced file put aside under a hidden name (one this run wrote) goes once the archive is in.
  for (size_t i = 0; i < files_.size(); ++i)
    if (!naming.asides[i].isEmpty() &&
        naming.steps[naming.replacedStep[i]].change != BackupJournal::Change::Replaced &&
        naming.stacked[i].isEmpty())
      ::unlink(QFile::encodeName(naming.asides[i]).constData());
  files_.clear();
  byTarget_.clear();
  byStagedName_.clear();
  madeFolders_.clear();
  return {};
}

// Whether a file this transaction adds finds its name taken now: the folder's names are then read
// again.
bool InstallTransaction::nameTakenMeanwhile() {
  bool taken = false;
  for (const File& file : files_) {
    struct stat info {};
    if (file.replaces() ||
        ::lstat(QFile::encodeName(joined(file.folder, file.finalName)).constData(), &info) != 0)
      continue;
    held_.names().forget(file.folder);
    taken = true;
  }
  return taken;
}

// A file's own step, and the step of the file it replaces (the same one unless that file is a twin
// of another letter case, which goes while the file takes the name it was given); recorded in the
// journal before any name is given.
InstallTransaction::Naming InstallTransaction::journalSteps() {
  Naming naming;
  naming.ownStep.resize(files_.size());
  naming.replacedStep.resize(files_.size());
  naming.stacked.resize(files_.size());
  naming.asides.resize(files_.size());
  naming.steps.reserve(files_.size());
  const auto below = [](const File& file, const QString& name) {
    return file.relativeFolder.isEmpty() ? name : file.relativeFolder + QLatin1Char('/') + name;
  };
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const bool twin = file.replaces() && file.replacedName != file.finalName;
    naming.steps.push_back(
        {below(file, file.finalName),
         file.replaces() && !twin ? BackupJournal::Change::Replaced : BackupJournal::Change::Added,
         FileIdentity::of(joined(file.folder, file.stagedName))});
    naming.ownStep[i] = naming.steps.size() - 1;
    naming.replacedStep[i] = naming.ownStep[i];
    if (twin) {
      naming.steps.push_back({below(file, file.replacedName), BackupJournal::Change::Replaced, std::nullopt});
      naming.replacedStep[i] = naming.steps.size() - 1;
    }
  }
  if (journal_) journal_->record(naming.steps);
  return naming;
}

// With a ledger, a file of an add-on this run installed before, replaced now, is kept for the
// ledger's stack; the ledger's new version is written before any name is given.
void InstallTransaction::stageLedger(Naming& naming) {
  if (!ledger_) return;
  try {
    for (size_t i = 0; i < files_.size(); ++i)
      if (files_[i].replaces() &&
          naming.steps[naming.replacedStep[i]].change == BackupJournal::Change::AlreadyOurs)
        naming.stacked[i] = journal_->keepStacked(naming.steps[naming.replacedStep[i]].path);
    const AddonLedger::Addon addon = ledgerRecord(naming.steps, naming.replacedStep, naming.stacked);
    ledger_->stageInstall(addon, journal_->runName());
  } catch (const NumberedError&) {
    journal_->forget(naming.steps);
    throw;
  }
}

// Where each replaced file is to be put aside: into the run's backup, or, for a file this run wrote,
// where the ledger keeps it or under a hidden name beside it.
void InstallTransaction::planAsides(Naming& naming) {
  naming.planned.assign(files_.size(), QString());
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    if (!file.replaces()) continue;
    const BackupJournal::Step& step = naming.steps[naming.replacedStep[i]];
    naming.planned[i] =
        journal_ && step.change == BackupJournal::Change::Replaced ? journal_->backupPathOf(step.path)
        : !naming.stacked[i].isEmpty()
            ? BackupJournal::backupFolderOf(destination_) + QLatin1Char('/') + naming.stacked[i]
            : joined(file.folder, next(kStaged));
  }
}

// The commit's names as its record keeps them, below the destination.
std::vector<NamingRecord::Name> InstallTransaction::namesOf(const Naming& naming) const {
  const QDir root(destination_);
  std::vector<NamingRecord::Name> names;
  names.reserve(files_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const auto below = [&file](const QString& name) {
      return file.relativeFolder.isEmpty() ? name : file.relativeFolder + QLatin1Char('/') + name;
    };
    names.push_back({below(file.finalName), naming.steps[naming.ownStep[i]].installed,
                     file.replaces() ? below(file.replacedName) : QString(),
                     naming.planned[i].isEmpty() ? QString() : root.relativeFilePath(naming.planned[i])});
  }
  return names;
}

// Gives every file its name, each replaced file put aside first: into the run's backup, or under a
// hidden name when the file is one this run wrote (dropped once the archive is in, unless the
// ledger keeps it). On any failure, every name given is taken back and the error raised.
void InstallTransaction::nameAll(Naming& naming) {
  std::vector<QString>& asides = naming.asides;
  OpenFolders folders;
  size_t done = 0;
  try {
    for (; done < files_.size(); ++done) {
      const File& file = files_[done];
      const QString target = joined(file.folder, file.finalName);
      if (file.replaces()) putAside(naming, done);
      if (!folders.rename(file.folder, file.stagedName, file.finalName))
        throw errorFromErrno(errno, target, false);
    }
  } catch (const NumberedError&) {
    // Back to how the destination was: what this archive added goes, what it replaced returns.
    for (size_t i = done; i-- > 0;) {
      const File& file = files_[i];
      const QString target = joined(file.folder, file.finalName);
      const QString replaced = joined(file.folder, file.replacedName);
      if (asides[i].isEmpty() || replaced != target) ::unlink(QFile::encodeName(target).constData());
      if (!asides[i].isEmpty() && !renamePath(asides[i], replaced) && replaced == target)
        ::unlink(QFile::encodeName(target).constData());
    }
    if (done < files_.size() && !asides[done].isEmpty())
      renamePath(asides[done], joined(files_[done].folder, files_[done].replacedName));
    if (journal_) journal_->forget(naming.steps);
    if (ledger_) ledger_->drop();
    throw;
  }
}

// Moves the file that files_[index] replaces to where it is kept (naming.asides[index]). A file
// that cannot be put aside is not replaced: the archive fails here, whatever the reason (a file
// gone meanwhile, a backup folder that is not there).
void InstallTransaction::putAside(Naming& naming, size_t index) {
  const File& file = files_[index];
  const QString target = joined(file.folder, file.finalName);
  const QString replaced = joined(file.folder, file.replacedName);
  QString& aside = naming.asides[index];
  aside = naming.planned[index];
  if (renamePath(replaced, aside)) return;
  const int error = errno;
  if (error != EXDEV) {
    // Named is what is missing: the file, or the folder it was to be kept in.
    const QString missing =
        error == ENOENT && QFileInfo::exists(replaced) ? QFileInfo(aside).path() : replaced;
    aside.clear();
    throw errorFromErrno(error, held_.shown(missing), false);
  }
  FileOperations::copyReplacing(replaced, aside, true);  // a game folder on a disk of its own
  if (replaced != target) ::unlink(QFile::encodeName(replaced).constData());
}

void InstallTransaction::take(const LedgerEntry& entry) {
  ledger_ = journal_ ? entry.ledger : nullptr;
  addonId_ = entry.addonId;
  addonName_ = entry.addonName;
  guids_ = entry.guids;
}

// The ledger's record of the add-on once this archive's files have their names: each file as
// staged (its size, SHA-1 and, for a package, GUID) and what it replaced, where that is kept.
AddonLedger::Addon InstallTransaction::ledgerRecord(const std::vector<BackupJournal::Step>& steps,
                                                    const std::vector<size_t>& replacedStep,
                                                    const std::vector<QString>& stacked) {
  AddonLedger::Addon addon{addonId_, addonName_, QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                           {},       {},         {}};
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const QString staged = joined(file.folder, file.stagedName);
    const BackupJournal::Step& replaced = steps[replacedStep[i]];
    AddonLedger::File entry;
    entry.path = file.relativeFolder.isEmpty() ? file.finalName
                                               : file.relativeFolder + QLatin1Char('/') + file.finalName;
    entry.size = static_cast<uint64_t>(QFileInfo(staged).size());
    entry.digest = digestOf(staged);
    if (const auto known = guids_.constFind(entry.path); known != guids_.constEnd())
      entry.guid = *known;
    else if (UnrealPackageReader::isPackageName(file.finalName))
      if (const std::optional<UnrealPackage> package = UnrealPackageReader::read(staged))
        entry.guid = package->guidText();
    if (file.replaces() && replaced.change == BackupJournal::Change::Replaced) {
      entry.replaced = true;
      entry.kept = journal_->runName() + QLatin1Char('/') + replaced.path;
    } else if (!stacked[i].isEmpty()) {
      entry.replaced = true;
      entry.kept = stacked[i];
    }
    addon.files.push_back(std::move(entry));
  }
  return addon;
}

void InstallTransaction::discard() {
  finishEarlySync();
  for (const File& file : files_)
    ::unlink(QFile::encodeName(joined(file.folder, file.stagedName)).constData());
  files_.clear();
  byTarget_.clear();
  byStagedName_.clear();
  for (const QString& folder : innerFolders_) QDir(folder).removeRecursively();
  innerFolders_.clear();
  // A folder this archive made goes again, when nothing else was put there meanwhile.
  for (auto folder = madeFolders_.crbegin(); folder != madeFolders_.crend(); ++folder)
    ::rmdir(QFile::encodeName(*folder).constData());
  madeFolders_.clear();
  folders_.clear();
  relativeFolders_.clear();
}

namespace {
int removeLeftoversIn(const QString& folder, int depth) {
  int removed = 0;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                           QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& info : entries) {
    if (info.isSymLink()) continue;
    // A ledger an ended uninstall left is the uninstall's to settle (it is taken back), and the
    // record of names a killed commit left, the next operation's (FolderSettle).
    const bool ours = info.fileName().startsWith(QLatin1String(".vorlund-")) &&
                      !info.fileName().startsWith(PrivateNames::kLedger) &&
                      !info.fileName().startsWith(PrivateNames::kNaming) &&
                      !info.fileName().startsWith(PrivateNames::kAdditions) && PrivateNames::isLeftover(info);
    if (ours && info.isDir() && info.fileName().startsWith(kInner)) {
      if (QDir(info.filePath()).removeRecursively()) ++removed;
    } else if (ours && info.isFile()) {
      if (QFile::remove(info.filePath())) ++removed;
    } else if (info.isDir() && depth > 0) {
      removed += removeLeftoversIn(info.filePath(), depth - 1);
    }
  }
  return removed;
}
}  // namespace

int InstallTransaction::removeLeftovers(const QString& destination) {
  return removeLeftoversIn(destination, kLeftoverDepth);
}

void InstallTransaction::setAfterRename(std::function<void(int)> hook) { afterRename() = std::move(hook); }
