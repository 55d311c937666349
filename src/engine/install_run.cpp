#include "engine/install_run.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/archive_formats.h"
#include "engine/archive_reader.h"
#include "engine/destination_folder.h"
#include "engine/file_operations.h"
#include "engine/folder_listing.h"
#include "engine/folder_lock.h"
#include "engine/history_log.h"
#include "engine/install_transaction.h"
#include "engine/numbered_error.h"
#include "engine/package_guard.h"
#include "engine/run_observer.h"

namespace {
QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }
}  // namespace

InstallRun::InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer)
    : settings_(std::move(settings)),
      totals_(totals),
      observer_(observer),
      runName_(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))) {
  state_.destination = settings_.localFolder;
  state_.archiveFolder = settings_.archiveFolder;
  if (settings_.start == RunSettings::Start::Drop) state_.currentArchive = settings_.chosenFile;
}

bool InstallRun::isArchiveName(const QString& name) const {
  const ArchiveKind kind = archiveKindOf(name);
  return kind != ArchiveKind::None && (kind != ArchiveKind::Umod || settings_.installUmods);
}

// ---- the run and its passes ---------------------------------------------------------------

void InstallRun::run() {
  state_.lastPass = false;
  failed_.clear();
  // One run per source folder: a second program started on it says so and does nothing.
  const FolderLock lock(sourceFolderOfRun());
  if (!lock.held()) {
    observer_.runRefused(QStringLiteral("Another Vorlund run is using this folder"));
    return;
  }
  holdDestinations();
  if (!settings_.installLocal && !settings_.installNetwork)
    observer_.message(QStringLiteral("Select Local or Network Folder "));
  if (settings_.installLocal) installLocal();
  if (settings_.installNetwork) installNetwork();
  prestage_.reset();  // copies no pass took (the run was stopped) go
}

void InstallRun::installLocal() {
  state_.destination = settings_.localFolder;
  if (!settings_.installNetwork) state_.lastPass = true;
  observer_.destinationsStarted(RunObserver::Destinations::Local);
  runPass();
  observer_.destinationsFinished(RunObserver::Destinations::Local);
}

void InstallRun::installNetwork() {
  observer_.destinationsStarted(RunObserver::Destinations::Network);
  const qsizetype count = settings_.networkFolders.size();
  for (qsizetype i = 0; i < count && !stopRequested_; ++i) {
    state_.destination = settings_.networkFolders[i];
    if (i == count - 1) state_.lastPass = true;
    runPass();
  }
  observer_.destinationsFinished(RunObserver::Destinations::Network);
  state_.destination = settings_.localFolder;
}

// Opens every destination of the run once, before anything is written: from here on the run
// writes only into the folders these were when it began.
void InstallRun::holdDestinations() {
  DestinationFolder::makeRoomFor(1 + static_cast<size_t>(settings_.networkFolders.size()));
  if (settings_.installLocal && !settings_.localFolder.isEmpty()) held(settings_.localFolder);
  if (settings_.installNetwork)
    for (const QString& folder : settings_.networkFolders) held(folder);
}

// The destination held for `destination`, opened now when the run has not held it yet (a single
// archive routed from outside a run).
DestinationFolder& InstallRun::held(const QString& destination) {
  std::unique_ptr<DestinationFolder>& folder = destinations_[destination];
  if (!folder) folder = std::make_unique<DestinationFolder>(destination);
  return *folder;
}

// Why `destination` cannot take add-ons, or nothing when it can: it must be a game folder, and its
// path must still lead to the folder held since the run began (a share unmounted mid-run, or a
// path swapped for another folder, does not). A destination that fails this is gone for the rest
// of the run; nothing is ever made in it.
QString InstallRun::whyUnusable(const QString& destination) {
  if (const auto gone = gone_.find(destination); gone != gone_.end()) return gone->second;
  const QString why = held(destination).whyNotUsable();
  if (why.isEmpty()) return {};
  markGone(destination, why);
  return gone_[destination];
}

// Takes `destination` out of the run and tells the user once, in words.
void InstallRun::markGone(const QString& destination, const QString& why) {
  const bool network = destination != settings_.localFolder;
  const QString cause =
      (network ? QStringLiteral("the network folder ") : QStringLiteral("the game folder ")) + why;
  if (!gone_.emplace(destination, cause).second) return;
  observer_.message(cause.left(1).toUpper() + cause.mid(1));
}

// A text of the run's (an error's description) with every held folder written as its path.
QString InstallRun::shownText(const QString& text) const {
  QString shown = text;
  for (const auto& [path, folder] : destinations_) shown = folder->shown(shown);
  return shown;
}

// The folder the run takes its archives from: the list's, or the dropped file's.
QString InstallRun::sourceFolderOfRun() const {
  if (settings_.start != RunSettings::Start::Drop) return settings_.listFolder;
  return QFileInfo(settings_.chosenFile).absolutePath();
}

// The archives the source folder holds now. What it holds that is no archive to open is named once
// per run and passed over.
QStringList InstallRun::listing() {
  if (settings_.listFolder.isEmpty()) return {};
  try {
    const FolderListing listing = readFolderListing(settings_.listFolder);
    if (!skippedTold_)
      for (const auto& [name, why] : listing.skipped) observer_.sourceEntrySkipped(name, why);
    skippedTold_ = true;
    return listing.files;
  } catch (const NumberedError&) {
    return {};  // a source folder that went away lists nothing
  }
}

void InstallRun::runPass() {
  const QStringList files = listing();
  state_.fileCount = static_cast<int16_t>(files.size());
  passInstalled_ = 0;
  switch (settings_.start) {
    case RunSettings::Start::SingleFile:
      state_.fileIndex = static_cast<int16_t>(files.indexOf(settings_.chosenFile));
      state_.currentName = settings_.chosenFile;
      state_.currentFolder = withTrailingSlash(settings_.listFolder);
      entryStep();
      break;
    case RunSettings::Start::Batch:
      if (state_.lastPass) {
        if (settings_.mode == ArchiveMode::Move || settings_.mode == ArchiveMode::Delete) {
          if (!headOfListLoop()) return;  // the list ran out: no cue, no summary
        } else {
          listByIndexLoop();
        }
        if (stopRequested_) return;
        observer_.cue(RunObserver::Cue::Complete);
        return;
      }
      listByIndexLoop();
      if (stopRequested_) return;  // stopped between archives: no cue, no summary
      break;
    case RunSettings::Start::Drop: {
      raiseCounter(totals_.filesUnzipped);
      const QString& archive = settings_.chosenFile;
      const qsizetype cut = archive.lastIndexOf(QLatin1Char('/'));
      state_.currentArchive = archive;
      state_.currentName = archive.mid(cut + 1);
      state_.currentFolder = archive.left(cut + 1);
      // Only a regular file is an archive: a dropped folder, whatever its name, extracts nothing.
      if (QFileInfo(archive).isFile())
        extractArchive();
      else
        observer_.archiveBegun();
      break;
    }
  }
  passEnd();
}

void InstallRun::passEnd() {
  // The copies for the network folders are all made before the pass says it is complete: between
  // passes nothing of ours is writing there.
  if (prestage_) prestage_->finishQueued();
  observer_.cue(RunObserver::Cue::Complete);
  observer_.activity(QStringLiteral(" File Extraction Complete"));
  observer_.pause(kPause);
  if (settings_.dryRun) return;
  HistoryLog::appendDuringRun(
      HistoryLog::passSummaryLines(passInstalled_, settings_.shownSource, state_.destination),
      [this](const QString& text) { observer_.message(text); });
}

// Visits list entries from the head of the list, each once: archives leave the list as they are
// moved or deleted, while entries that stay (not a zip, kept back, failed) are passed over.
// Returns false when the list ran out before the pass's count of steps.
bool InstallRun::headOfListLoop() {
  QSet<QString> visited;
  for (state_.fileIndex = 0; state_.fileIndex <= state_.fileCount - 1; ++state_.fileIndex) {
    if (stopRequested_) return false;
    raiseCounter(totals_.filesUnzipped);
    QString next;
    for (const QString& name : listing())
      if (!visited.contains(name)) {
        next = name;
        break;
      }
    if (next.isEmpty()) return false;
    visited.insert(next);
    state_.currentName = next;
    state_.currentFolder = withTrailingSlash(settings_.listFolder);
    entryStep();
  }
  return true;
}

// Visits the list by position, as it stood when the pass began.
void InstallRun::listByIndexLoop() {
  const QStringList files = listing();
  for (state_.fileIndex = 0; state_.fileIndex <= state_.fileCount - 1; ++state_.fileIndex) {
    if (stopRequested_) return;
    raiseCounter(totals_.filesUnzipped);
    state_.currentName = files.value(state_.fileIndex);
    state_.currentFolder = withTrailingSlash(settings_.listFolder);
    entryStep();
  }
}

// Hands the current name to routing when it is a zip archive; otherwise lists it as not one.
void InstallRun::entryStep() {
  if (!isArchiveName(state_.currentName)) {
    observer_.notAnArchive(state_.currentName);
    raiseCounter(totals_.nonZip);
    return;
  }
  state_.currentArchive = state_.currentFolder + state_.currentName;
  observer_.activity(QStringLiteral("Extracting ") + state_.currentName);
  observer_.cue(RunObserver::Cue::Loading);
  extractArchive();
}

// ---- routing one archive ------------------------------------------------------------------

bool InstallRun::installArchive(const QString& archive, const QString& destination, bool lastPass) {
  state_.currentArchive = archive;
  state_.destination = destination;
  state_.lastPass = lastPass;
  const qsizetype cut = archive.lastIndexOf(QLatin1Char('/'));
  state_.currentName = archive.mid(cut + 1);
  state_.currentFolder = archive.left(cut + 1);
  return extractArchive();
}

bool InstallRun::extractArchive() {
  observer_.archiveBegun();
  if (state_.currentArchive.isEmpty()) return true;
  if (state_.destination.isEmpty()) {
    observer_.destinationForgotten();
    observer_.message(QStringLiteral("Destination Path not found use Setup to Select folder "));
    failed_.insert(state_.currentArchive);
    if (nestingDepth_ == 0)
      observer_.archiveFinished(state_.currentArchive, state_.destination, false,
                                QStringLiteral("no destination folder is set"));
    return false;
  }
  if (!isArchiveName(state_.currentArchive)) return true;
  reader_ = readerFor(archiveKindOf(state_.currentArchive));

  const QString archive = state_.currentArchive;
  const bool sourceArchive = nestingDepth_ == 0;
  QStringList innerArchives;
  bool whole = true;
  // A source archive goes only into a real game folder; inner ones follow their outer archive.
  const QString unusable = sourceArchive ? whyUnusable(state_.destination) : QString();
  if (!unusable.isEmpty()) {
    // The user was told of the folder once; each archive says in the list why it was not installed.
    lastCause_ = unusable;
    observer_.archiveNotInstalled(archive, unusable);
    whole = false;
  } else {
    try {
      if (sourceArchive) useDestination(state_.destination);
      innerArchives = routeEntries();
      reader_->close();
      noteLogName();
    } catch (const NumberedError& error) {
      reader_->close();
      reportFailure(archive, error.number(), error.description());
      whole = false;
    }
  }

  if (whole && state_.nestedFound) {
    const QString logName = state_.logName;
    whole = extractTempFolder(innerArchives, nestingDepth_ + 1);
    state_.currentArchive = archive;
    state_.logName = logName;
    if (!whole && sourceArchive) {
      lastCause_ = QStringLiteral("an archive inside it could not be installed");
      observer_.archiveNotInstalled(archive, lastCause_);
    }
  }
  state_.nestedFound = false;
  // Archives of the Temp folder belong to their source archive: they are in when it is.
  return sourceArchive ? finishSourceArchive(archive, whole) : whole;
}

// Makes the source archive's files in the destination visible, or takes them back, and says what
// happened; in the last pass the archive step follows.
bool InstallRun::finishSourceArchive(const QString& archive, bool whole) {
  if (whole && transaction_) {
    // Named only where the run started: a share unmounted or a path swapped meanwhile gets nothing.
    const QString moved = held(state_.destination).whyMoved();
    if (!moved.isEmpty()) {
      markGone(state_.destination, moved);
      lastCause_ = gone_[state_.destination];
      observer_.archiveNotInstalled(archive, lastCause_);
      whole = false;
    } else if (!packagesAllowCommit(archive)) {
      whole = false;
    } else {
      const std::vector<InstallTransaction::StagedFile> files = transaction_->stagedFiles();
      try {
        transaction_->commit();
        packages_.installed(files, held(state_.destination).root());
      } catch (const NumberedError& error) {
        reportFailure(archive, error.number(), error.description());
        whole = false;
      }
    }
  }
  transaction_.reset();  // what was not committed is removed
  if (whole && state_.destination == settings_.localFolder && settings_.installNetwork) {
    rememberLocalCopies(archive);
    prestageNetworkCopies(archive);
  }
  writtenHere_.clear();
  if (whole) {
    installedIn_[archive].append(state_.destination);
    raiseCounter(passInstalled_);
    for (const auto counter : report_.counts) raiseCounter(totals_.*counter);
    observer_.archiveInstalled(report_.lines, totals_);
  } else {
    failed_.insert(archive);
  }
  observer_.archiveFinished(archive, state_.destination, whole, whole ? QString() : lastCause_);

  QString stepCause;
  if (state_.lastPass) {
    if (!failed_.contains(archive)) {
      stepCause = archiveSourceFile();
    } else {
      stepCause = QStringLiteral("it was not installed in every destination");
      observer_.archiveStays(archive, RunObserver::StayReason::NotInstalledEverywhere, stepCause);
    }
  }
  if (!stepCause.isEmpty() && !failed_.contains(archive))
    observer_.archiveStays(archive, RunObserver::StayReason::StepFailed, stepCause);
  // The log names what went in.
  const QStringList logLines = whole ? report_.logNames : QStringList();
  if (!logLines.isEmpty())
    HistoryLog::appendDuringRun(logLines, [this](const QString& text) { observer_.message(text); });
  report_ = {};
  return whole;
}

// Reads the Unreal packages the archive would install into the destination: names what they need
// that is found nowhere (the archive goes in all the same), and keeps the archive out when it would
// change the version (GUID) of a package there, unless the user allows that.
bool InstallRun::packagesAllowCommit(const QString& archive) {
  if (!settings_.checkPackages) return true;
  const PackageGuard::Verdict verdict =
      packages_.judge(transaction_->stagedFiles(), held(state_.destination).root(), state_.destination);
  for (const QString& line : verdict.missingNeeds) observer_.packageNeeds(line);
  if (verdict.versionChange.isEmpty() || settings_.allowPackageVersionChange) return true;
  lastCause_ = verdict.versionChange;
  observer_.archiveKept(archive, verdict.versionChange);
  return false;
}

// Notes, for the network passes, the files the local pass installed from this archive as they are now.
void InstallRun::rememberLocalCopies(const QString& archive) {
  std::map<uint64_t, InstalledFile>& copies = localCopies_[archive];
  for (const WrittenFile& written : writtenHere_) {
    InstalledFile file{written.path, written.entry.name, written.entry.crc, {}};
    if (::stat(QFile::encodeName(written.path).constData(), &file.identity) == 0)
      copies.insert_or_assign(written.entry.index, file);
  }
}

// Has the files just remembered copied into the network folders while the local pass goes on.
void InstallRun::prestageNetworkCopies(const QString& archive) {
  if (settings_.dryRun || settings_.networkFolders.isEmpty() || stopRequested_) return;
  std::vector<NetworkPrestage::File> files;
  const std::map<uint64_t, InstalledFile>& copies = localCopies_[archive];
  for (const WrittenFile& written : writtenHere_) {
    const auto local = copies.find(written.entry.index);
    if (local == copies.end()) continue;
    files.push_back({written.entry, written.path, local->second.identity, written.subfolder, written.name});
  }
  if (files.empty()) return;
  if (!prestage_) {
    // Only into the network folders that can take add-ons now, through the run's handles on them.
    std::vector<const DestinationFolder*> folders;
    for (const QString& folder : settings_.networkFolders)
      if (whyUnusable(folder).isEmpty()) folders.push_back(&held(folder));
    prestage_ = std::make_unique<NetworkPrestage>(std::move(folders), stopRequested_, beforeNetworkCopy_);
  }
  prestage_->add(archive, std::move(files));
}

// The local file installed from this entry of the source archive at hand, when the entry is the one
// it came from and the file is still the one that was written and checked: same file, size,
// modification and change times.
const InstallRun::InstalledFile* InstallRun::unchangedLocalCopy(const ArchiveEntry& entry) const {
  if (nestingDepth_ != 0 || state_.destination == settings_.localFolder) return nullptr;
  const auto archive = localCopies_.find(state_.currentArchive);
  if (archive == localCopies_.end()) return nullptr;
  const auto found = archive->second.find(entry.index);
  if (found == archive->second.end() || found->second.entryName != entry.name ||
      found->second.entryCrc != entry.crc)
    return nullptr;
  const InstalledFile& local = found->second;
  const bool same = static_cast<uint64_t>(local.identity.st_size) == entry.size &&
                    FileOperations::isUnchanged(local.path, local.identity);
  return same ? &local : nullptr;
}

// Readies a destination for the source archive at hand: what an interrupted run left there goes
// (once per run), and the archive's files are staged in a transaction of their own.
void InstallRun::useDestination(const QString& destination) {
  report_ = {};
  transaction_.reset();
  if (settings_.dryRun) return;
  const DestinationFolder& folder = held(destination);
  auto [journal, first] = journals_.try_emplace(destination);
  if (first) {
    journal->second = std::make_unique<BackupJournal>(folder.root(), runName_);
    InstallTransaction::removeLeftovers(folder.root());
  }
  transaction_ = std::make_unique<InstallTransaction>(folder, journal->second.get());
}

// Names the archive for the history log; the line is written once the archive is in.
void InstallRun::noteLogName() {
  state_.logName =
      HistoryLog::logNameFor(shownText(state_.currentArchive), settings_.shownSource, state_.destination);
  if (!settings_.dryRun) report_.logNames << state_.logName;
}

// Tells the user why the archive was abandoned, in a box and in the statistics list.
void InstallRun::reportFailure(const QString& archive, int number, const QString& cause) {
  lastCause_ = shownText(cause);
  observer_.message(unexpectedErrorText(number));
  observer_.archiveNotInstalled(archive, lastCause_);
}

// Routes the archives that an archive put into its folder of the destination's Temp folder, `depth`
// levels below the source archive. They are removed with the source archive's transaction.
// Returns false when one failed (the rest are not tried: the source archive is not installed).
bool InstallRun::extractTempFolder(const QStringList& innerArchives, int depth) {
  if (depth > kMaxNesting) {
    reportFailure(state_.currentArchive, ErrorNumber::InvalidFileFormat,
                  QStringLiteral("archives nested more than %1 levels deep").arg(kMaxNesting));
    return false;
  }
  // The depth is put back however the loop ends.
  struct Depth {
    int& depth;
    int saved;
    ~Depth() { depth = saved; }
  } restore{nestingDepth_, nestingDepth_};
  nestingDepth_ = depth;
  for (const QString& inner : innerArchives) {
    state_.currentArchive = inner;
    observer_.activity(QStringLiteral("Extracting ") + fileNameOf(inner));
    observer_.cue(RunObserver::Cue::Loading);
    state_.nestedFound = false;
    if (!extractArchive()) return false;
  }
  return true;
}
