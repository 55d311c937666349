#include "engine/install/archive_install.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/archive_formats.h"
#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_lanes.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/entry_writer.h"
#include "engine/archive/readme_folder.h"
#include "engine/archive/umod_reader.h"
#include "engine/archive/uz_reader.h"
#include "engine/files/atomic_file.h"
#include "engine/files/file_operations.h"
#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/install/destination_watch.h"
#include "engine/install/install_transaction.h"
#include "engine/install/network_prestage.h"
#include "engine/install/package_guard.h"
#include "engine/install/routing_plan.h"
#include "engine/install/run_observer.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/log/history_log.h"
#include "engine/numbered_error.h"
#include "engine/package/game_layout.h"
#include "engine/package/unreal_package.h"

namespace {
// Whether two lanes are worth it for this plan: a zip archive (each lane opens it for itself;
// other kinds are read as one stream), at least two files to write and enough bytes to pay for
// the second lane, and no umod package (its files are staged when its turn comes, which would
// race with entries staged ahead of it).
bool worthTwoLanes(const QString& archive, const std::vector<PlannedEntry>& plan, bool dryRun) {
  constexpr uint64_t kTwoLanesFrom = 256 * 1024;
  if (dryRun || archiveKindOf(archive) != ArchiveKind::Zip) return false;
  int files = 0;
  uint64_t bytes = 0;
  for (const PlannedEntry& planned : plan) {
    if (planned.route->kind == RouteKind::Umod) return false;
    if (planned.route->kind == RouteKind::Readme) continue;
    ++files;
    bytes += planned.entry.size;
  }
  return files >= 2 && bytes >= kTwoLanesFrom;
}

}  // namespace

ArchiveInstall::ArchiveInstall(QString archive, Context context)
    : archive_(std::move(archive)), name_(archive_), context_(std::move(context)), root_(this) {}

ArchiveInstall::ArchiveInstall(ArchiveInstall& parent, QString archive, QString name)
    : archive_(std::move(archive)),
      name_(std::move(name)),
      context_(parent.context_),
      root_(parent.root_),
      depth_(parent.depth_ + 1) {}

ArchiveInstall::~ArchiveInstall() {
  for (const int fd : memoryFiles_) ::close(fd);
}

ArchiveInstall::Outcome ArchiveInstall::run() {
  stage();
  return finish();
}

bool ArchiveInstall::stage() {
  bool whole = routeThisArchive();
  if (whole && nestedFound_) {
    whole = installInnerArchives(innerArchives_);
    if (!whole) {
      outcome_.cause = QStringLiteral("an archive inside it could not be installed");
      context_.observer->archiveNotInstalled(archive_, outcome_.cause);
    }
  }
  if (whole && dryRun()) whole = packagesAllow(readPackages_);
  if (whole && dryRun() && context_.settings->checkPackages)
    context_.packages->installed(readPackages_, context_.destination, archive_);
  stagedWhole_ = whole;
  return whole;
}

void ArchiveInstall::syncInBackground() {
  if (transaction_) transaction_->syncInBackground();
}

bool ArchiveInstall::namesChanged() { return transaction_ && transaction_->lookUpNamesAgain(); }

ArchiveInstall::Outcome ArchiveInstall::finish() {
  bool whole = stagedWhole_;
  if (whole && transaction_) whole = commit();
  transaction_.reset();  // what was not committed is removed
  outcome_.whole = whole;
  if (!whole) outcome_.written.clear();
  if (whole) outcome_.packages = readPackages_;
  return std::move(outcome_);
}

// Routes this archive's own entries: what it holds that goes elsewhere is staged, archives inside
// it are written into a folder of Temp for their turn. Returns false when it could not be routed.
bool ArchiveInstall::routeThisArchive() {
  reader_ = readerFor(archiveKindOf(name_));
  try {
    if (depth_ == 0) openTransaction();
    innerArchives_ = routeEntries();
    reader_->close();
    // Named for the history log; the line is written once the source archive is in.
    const QString logName = HistoryLog::logNameFor(context_.shownText(archive_),
                                                   context_.settings->shownSource, context_.destination);
    if (depth_ == 0) outcome().logName = logName;
    if (!dryRun()) outcome().logNames << logName;
    return true;
  } catch (const NumberedError& error) {
    reader_->close();
    reportFailure(error.number(), error.description());
    return false;
  }
}

// The source archive's files are staged in a transaction of their own.
void ArchiveInstall::openTransaction() {
  if (dryRun()) return;
  transaction_ = std::make_unique<InstallTransaction>(*context_.folder, context_.journal());
  if (context_.ledger && !context_.settings->dryRun) transaction_->hashForLedger();
}

// Installs the archives this one held, one level deeper and in the same transaction. Returns false
// when one failed (the rest are not tried: the source archive is not installed).
bool ArchiveInstall::installInnerArchives(const QStringList& innerArchives) {
  if (depth_ + 1 > kMaxNesting) {
    reportFailure(ErrorNumber::InvalidFileFormat,
                  QStringLiteral("archives nested more than %1 levels deep").arg(kMaxNesting));
    return false;
  }
  for (const QString& inner : innerArchives) {
    const QString name = root_->memoryNames_.value(inner, inner);
    context_.observer->activity(QStringLiteral("Extracting ") + QFileInfo(name).fileName());
    context_.observer->cue(RunObserver::Cue::Loading);
    ArchiveInstall child(*this, inner, name);
    context_.observer->archiveBegun();
    // Only zip, 7z and rar archives are found inside one; anything else is no archive to open.
    if (archiveKindOf(name) == ArchiveKind::None) continue;
    if (!child.routeThisArchive()) return false;
    if (child.nestedFound_ && !child.installInnerArchives(child.innerArchives_)) return false;
  }
  return true;
}

// Names the staged files, once the destination's path still leads to the folder held since the run
// began and the archive's packages allow it.
bool ArchiveInstall::commit() {
  // Named only where the run started: a share unmounted or a path swapped meanwhile gets nothing.
  outcome_.movedAway = context_.folder->whyMoved();
  if (!outcome_.movedAway.isEmpty()) return false;
  if (readsPackages()) readPackages_ = PackageGuard::readStaged(transaction_->stagedFiles());
  if (!packagesAllow(readPackages_)) return false;
  if (context_.beforeNaming) {
    outcome_.cause = context_.beforeNaming(transaction_->stagedFiles());
    if (!outcome_.cause.isEmpty()) {
      outcome_.keptOutOfRun = true;
      context_.observer->archiveKept(archive_, outcome_.cause);
      return false;
    }
  }
  try {
    std::optional<InstallTransaction::LedgerEntry> entry;
    if (context_.ledger && context_.addonId) {
      entry.emplace();
      entry->ledger = context_.ledger();
      entry->addonId = context_.addonId();
      entry->addonName = QFileInfo(archive_).fileName();
      if (entry->addonId.isEmpty() && entry->ledger && entry->ledger->usable()) {
        // Never an add-on without its id: one the list could not tell apart is left out, named.
        outcome_.cause = QStringLiteral(
            "it could not be read again to be identified for the list of add-ons "
            "(it went away or changed during the run)");
        context_.observer->archiveNotInstalled(archive_, outcome_.cause);
        return false;
      }
      for (const PackageGuard::ReadFile& file : readPackages_)  // read once, by the package check
        if (file.package) entry->guids.insert(file.relativePath, file.package->guidText());
      if (!context_.settings->reinstall && transaction_->sameAsListed(*entry)) {
        // Nothing would change: no backup run, no new date in the list; the archive counts as in.
        transaction_->discard();
        context_.observer->note(context_.shownText(archive_) + QStringLiteral(": already installed in ") +
                                context_.destination +
                                QStringLiteral(", every file as it left them: nothing written (--reinstall "
                                               "writes it again)"));
        if (context_.settings->checkPackages)
          context_.packages->installed(readPackages_, context_.destination, archive_);
        return true;
      }
    }
    outcome_.movedAway = transaction_->commit(entry ? &*entry : nullptr);
    if (!outcome_.movedAway.isEmpty()) return false;
    if (context_.settings->checkPackages)
      context_.packages->installed(readPackages_, context_.destination, archive_);
    return true;
  } catch (const NumberedError& error) {
    reportFailure(error.number(), error.description());
    return false;
  }
}

// Whether the Unreal packages the archive brings (read from its staged files, or in a dry run as
// they streamed by) let it go in: not when one cannot be read, nor when it would change the version
// (GUID) of a package, or add a second package of one name, in any destination of the run (unless
// the user allows that). What they need is judged when the run is over.
bool ArchiveInstall::packagesAllow(const std::vector<PackageGuard::ReadFile>& files) {
  if (!context_.settings->checkPackages) return true;
  const PackageGuard::Verdict verdict =
      context_.packages->judge(files, context_.settings->allowPackageVersionChange);
  const QString why = !verdict.unreadable.isEmpty() ? verdict.unreadable : verdict.keep;
  if (why.isEmpty()) {
    context_.observer->packagesJudged(name_);
    return true;
  }
  outcome_.keptOutOfRun = true;
  outcome_.cause = why;
  context_.observer->archiveKept(archive_, why);
  return false;
}

// Tells the user why the archive was abandoned, in a box and in the statistics list.
void ArchiveInstall::reportFailure(int number, const QString& cause) {
  outcome().cause = context_.shownText(cause);
  context_.observer->errorNumber(unexpectedErrorText(number));
  context_.observer->archiveNotInstalled(name_, outcome().cause);
}

// The local file installed from this entry of the source archive, when the entry is the one it
// came from and the file is still the one that was written and checked: same file, size,
// modification and change times.
const InstalledFile* ArchiveInstall::unchangedLocalCopy(const ArchiveEntry& entry) const {
  if (depth_ != 0 || !context_.localCopies) return nullptr;
  const auto found = context_.localCopies->find(entry.index);
  if (found == context_.localCopies->end() || found->second.entryName != entry.name ||
      found->second.entryCrc != entry.crc)
    return nullptr;
  const InstalledFile& local = found->second;
  const bool same = static_cast<uint64_t>(local.identity.st_size) == entry.size &&
                    FileOperations::isUnchanged(local.path, local.identity);
  return same ? &local : nullptr;
}

// Where a planned entry goes: staged in the archive's transaction (or, for an archive inside it,
// written into its folder of Temp), or in a dry run only named.
struct ArchiveInstall::EntryTarget {
  QString folder;    // the folder it is written into, below the held destination
  QString fileName;  // the name it is written under (a staged name until the archive is in)
  QString path;      // the file it becomes, below the held destination
  QString shown;     // the same as the run reports it
  QString copyFrom;  // a local file the local pass installed from this entry, copied instead
  bool write = false;
  bool ready = false;  // written ahead: a copy the network pass found made
  int memoryFd = -1;   // a dry run's inner archive, written into memory
};

// Lists the archive once, plans where each entry goes, then writes each planned entry once.
// Returns the archives it found inside this one, as written into a folder of Temp.
QStringList ArchiveInstall::routeEntries() {
  // An archive with no entries is installed: there is nothing to route.
  ArchiveReader& reader = *reader_;
  const QString& archive = archive_;
  const std::vector<ArchiveEntry> entries = reader.list(archive);
  refuseUnsafeNames(entries, archiveKindOf(name_) == ArchiveKind::Umod);
  if (const QString note = reader.note(); !note.isEmpty()) context_.observer->note(note);
  QStringList innerArchives;
  // A umod package says itself where each of its files goes.
  if (archiveKindOf(name_) == ArchiveKind::Umod) {
    for (const ArchiveEntry& entry : entries) routeUmodFile(entry, reader);
    return innerArchives;
  }
  const std::vector<PlannedEntry> plan =
      planRoutes(entries, [this](const ArchiveEntry& entry) { return placeLibrary(entry); });
  adoptNetworkCopies(plan);
  writePlanned(plan, innerArchives);
  if (dryRun() && readsPackages()) readPackagesWithoutInstalling(plan);
  return innerArchives;
}

// Where a native library goes: beside the build it is made for, as its first bytes say, when the
// destination holds that build. Otherwise it is left out there, with a line; the rest of the
// archive goes in.
const Route* ArchiveInstall::placeLibrary(const ArchiveEntry& entry) {
  QByteArray head;
  reader_->readEntry(entry, [&head](const char* data, size_t length) {
    const qsizetype wanted = GameLayout::kLibraryHeadSize - head.size();
    if (wanted > 0) head.append(data, std::min(wanted, static_cast<qsizetype>(length)));
  });
  QString why;
  const std::optional<GameLayout::LibraryBuild> build = GameLayout::libraryBuildOf(head, &why);
  if (build && GameLayout::hasLinuxBuild(context_.folder->root(), build->systemFolder))
    return libraryRoute(build->systemFolder);
  if (build)
    why = QStringLiteral("a %1 library, and it has no %1 build (%2)").arg(build->what, build->systemFolder);
  context_.observer->note(EntryNames::bareName(entry.name) + QStringLiteral(" (") +
                          QFileInfo(name_).fileName() + QStringLiteral(") left out of ") +
                          context_.destination + QStringLiteral(": ") + why);
  return nullptr;
}

// A dry run reads the archive's packages as their entries stream by, in memory, and writes
// nothing; they are judged once the archives inside it were read too.
void ArchiveInstall::readPackagesWithoutInstalling(const std::vector<PlannedEntry>& plan) {
  for (const PlannedEntry& planned : plan) {
    const QString bare = EntryNames::bareName(planned.entry.name);
    if (planned.route->kind != RouteKind::Typed || !UnrealPackageReader::isPackageName(bare)) continue;
    StreamedPackage streamed(planned.entry.size);  // bounded, whatever the entry's size
    reader_->readEntry(planned.entry,
                       [&streamed](const char* data, size_t length) { streamed.take(data, length); });
    PackageGuard::ReadFile& file = root_->readPackages_.emplace_back();
    file.relativePath = QString::fromUtf8(planned.route->folder + 1) + QLatin1Char('/') + bare;
    file.package = streamed.finish(&file.why);
  }
}

// Writes each planned entry once (on two lanes when that pays), saying what it wrote in the
// archive's order with its box text; its statistics line and counters wait in the report until
// the archive is in. Archives found inside this one are added to `innerArchives`.
void ArchiveInstall::writePlanned(const std::vector<PlannedEntry>& plan, QStringList& innerArchives) {
  ArchiveReader& reader = *reader_;
  const QString& archive = archive_;
  uint64_t total = 0;
  for (const PlannedEntry& planned : plan) total += planned.entry.size;

  // Bytes written, reported from this thread: the helper lane only counts its own.
  uint64_t ownBytes = 0;
  std::atomic<uint64_t> helperBytes{0};
  const auto progress = [&] {
    context_.observer->progress(ownBytes + helperBytes.load(std::memory_order_relaxed), total);
    if (context_.watch) context_.watch->answered();
  };
  progress();
  const std::function<void(uint64_t)> ownWritten = [&](uint64_t bytes) {
    ownBytes += bytes;
    progress();
  };
  const std::function<void(uint64_t)> helperWritten = [&](uint64_t bytes) {
    helperBytes.fetch_add(bytes, std::memory_order_relaxed);
  };
  reader.onBytesWritten(ownWritten);
  // Each file's digest for the list of add-ons, taken as it is written (on either lane).
  InstallTransaction* const digests = dryRun() ? nullptr : transaction();
  const ArchiveReader::DigestTaken digestTaken = [digests](const QString& path, const QByteArray& digest) {
    if (digests) digests->noteDigest(path, digest);
  };
  reader.onDigestTaken(digestTaken);
  // Every name written here is the transaction's own: staged names, and archives inside this one
  // in a folder of ours.
  reader.writeUnderPrivateNames(!dryRun());
  struct StopReporting {
    ArchiveReader& reader;
    ~StopReporting() {
      reader.onBytesWritten(nullptr);
      reader.onDigestTaken(nullptr);
      reader.writeUnderPrivateNames(false);
    }
  } stopReporting{reader};

  // Each target is decided on this thread, in order, before its entry is written: with one lane
  // just before, as a umod package before it may have staged files of its own.
  const int lanes = worthTwoLanes(name_, plan, dryRun()) ? 2 : 1;
  std::vector<EntryTarget> targets(plan.size());
  QString innerFolder;  // made for the first archive found inside this one
  const auto place = [&](size_t i) { targets[i] = targetOf(plan[i].entry, *plan[i].route, innerFolder); };
  // The helper lane's reader, opened on a thread of its own while the targets are decided.
  std::future<std::unique_ptr<ArchiveReader>> helperOpening;
  if (lanes == 2)
    helperOpening = std::async(std::launch::async, [&archive, &helperWritten, &digestTaken] {
      std::unique_ptr<ArchiveReader> opened = readerFor(archiveKindOf(archive));
      opened->onBytesWritten(helperWritten);
      opened->onDigestTaken(digestTaken);
      opened->writeUnderPrivateNames(true);
      opened->list(archive);
      return opened;
    });
  std::unique_ptr<ArchiveReader> helperReader;
  const auto write = [&](int lane, size_t i) {
    if (lane == 0) {
      writeEntry(plan[i].entry, targets[i], reader, ownWritten);
      return;
    }
    if (!helperReader) helperReader = helperOpening.get();  // raises what opening it met
    writeEntry(plan[i].entry, targets[i], *helperReader, helperWritten);
  };
  // Once two thirds are written, the disk starts on them while the rest is written.
  constexpr uint64_t kSyncEarlyFrom = 4 * 1024 * 1024;
  uint64_t reported = 0;
  const auto report = [&](size_t i, bool written) {
    reportEntry(plan[i].entry, *plan[i].route, targets[i], written, innerArchives);
    if (lanes == 2) progress();
    reported += plan[i].entry.size;
    if (transaction_ && total >= kSyncEarlyFrom && reported * 3 >= total * 2) transaction()->startSyncEarly();
  };
  EntryLanes::run(plan.size(), lanes, place, write, report);
}

// Takes the copies made for this source archive and destination while the local pass went on,
// when they are still good: the network folder on the file system it was on, and every copy of an
// entry this plan installs where it was copied to. Otherwise they go, and are made in turn.
void ArchiveInstall::adoptNetworkCopies(const std::vector<PlannedEntry>& plan) {
  networkCopies_.clear();
  if (!context_.prestage || depth_ != 0 || dryRun()) return;
  std::optional<NetworkPrestage::Staged> copies = context_.prestage->take(archive_, context_.destination);
  if (!copies) return;
  std::map<uint64_t, const PlannedEntry*> planned;
  for (const PlannedEntry& entry : plan)
    if (entry.route->kind == RouteKind::Typed || entry.route->kind == RouteKind::Umod)
      planned.emplace(entry.entry.index, &entry);
  for (const auto& [index, copy] : copies->files) {
    const auto found = planned.find(index);
    if (found == planned.end()) return;
    const ArchiveEntry& entry = found->second->entry;
    const NetworkPrestage::File& file = copy.first;
    if (entry.name != file.entry.name || entry.crc != file.entry.crc || entry.size != file.entry.size ||
        QString::fromUtf8(found->second->route->folder + 1) != file.subfolder ||
        !QFileInfo::exists(copy.second.folder + QLatin1Char('/') + copy.second.stagedName))
      return;
  }
  copies->transaction->setJournal(context_.journal());
  copies->transaction->lookUpNamesAgain();
  transaction_ = std::move(copies->transaction);  // only the source archive adopts copies
  for (const auto& [index, copy] : copies->files) networkCopies_.emplace(index, copy.second);
}

// Decides where an entry of that kind goes (staging it in the transaction), or in a dry run only
// names the file it would become.
ArchiveInstall::EntryTarget ArchiveInstall::targetOf(const ArchiveEntry& entry, const Route& route,
                                                     QString& innerFolder) {
  EntryTarget target;
  const QString bare = EntryNames::bareName(entry.name);
  switch (route.kind) {
    case RouteKind::Readme:
      return target;
    case RouteKind::Nested:
      if (dryRun()) {
        // Read from memory, so the dry run sees inside it and writes nothing.
        target.shown = context_.destination + QString::fromUtf8(route.folder) + QLatin1Char('/') + bare;
        target.memoryFd = ::memfd_create("vorlund-inner-archive", MFD_CLOEXEC);
        if (target.memoryFd < 0) throw errorFromErrno(errno, target.shown, true);
        root_->memoryFiles_.push_back(target.memoryFd);
        target.path = QStringLiteral("/proc/self/fd/") + QString::number(target.memoryFd);
        root_->memoryNames_.insert(target.path, target.shown);
        target.write = true;
        return target;
      }
      if (innerFolder.isEmpty()) innerFolder = transaction()->innerArchiveFolder();
      target.folder = innerFolder;
      target.fileName = bare;
      target.path = target.folder + QLatin1Char('/') + target.fileName;
      target.shown = context_.shownText(target.path);
      target.write = true;
      return target;
    case RouteKind::Typed:
    case RouteKind::Umod: {
      if (dryRun()) {
        target.shown = context_.destination + QString::fromUtf8(route.folder) + QLatin1Char('/') + bare;
        return target;
      }
      // A copy made while the local pass went on is there already.
      if (const auto copy = networkCopies_.find(entry.index); copy != networkCopies_.end()) {
        target.folder = copy->second.folder;
        target.fileName = copy->second.stagedName;
        target.path = target.folder + QLatin1Char('/') + transaction()->finalNameOf(target.fileName);
        target.shown = context_.shownText(target.path);
        target.write = target.ready = true;
        return target;
      }
      const InstallTransaction::Staged staged =
          transaction()->stage(QString::fromUtf8(route.folder + 1), bare);
      target.folder = staged.folder;
      target.fileName = staged.stagedName;
      target.path = staged.folder + QLatin1Char('/') + staged.finalName;
      target.shown = staged.shownFolder + QLatin1Char('/') + staged.finalName;
      // What the local pass decompressed and checked is copied, not decompressed again.
      if (const InstalledFile* local = unchangedLocalCopy(entry)) target.copyFrom = local->path;
      target.write = true;
      return target;
    }
  }
  return target;
}

// Writes one entry where its target says, with `reader` or by copying the local file; safe on
// either lane (it touches nothing of the run's).
void ArchiveInstall::writeEntry(const ArchiveEntry& entry, const EntryTarget& target, ArchiveReader& reader,
                                const std::function<void(uint64_t)>& written) {
  if (!target.write || target.ready) return;
  if (target.memoryFd >= 0) {
    reader.readEntry(entry, [&target](const char* data, size_t length) {
      if (const int error = FileOperations::writeAll(target.memoryFd, data, length); error != 0)
        throw errorFromErrno(error, target.shown, false);
    });
    written(entry.size);
    return;
  }
  if (target.copyFrom.isEmpty()) {
    reader.extractAs(entry, target.folder, target.fileName);
    return;
  }
  FileOperations::copyInto(target.copyFrom, target.folder, target.fileName, entry.size);
  written(entry.size);
}

// Says what was done with one planned entry, in the archive's order: its box text and routed
// file, and once it is written its statistics line and counters (held until the archive is in).
void ArchiveInstall::reportEntry(const ArchiveEntry& entry, const Route& route, const EntryTarget& target,
                                 bool written, QStringList& innerArchives) {
  const QString name = entry.name.toLower();  // as the boxes and lines show it
  const QString bare = EntryNames::bareName(entry.name);
  const QString folder = route.folder ? context_.destination + QString::fromUtf8(route.folder) : QString();
  // The entry and where it goes; the line shows in its type's box when the routing table gives one.
  const auto routed = [&](const QString& line) {
    if (target.shown.isEmpty() && line.isEmpty()) return;
    RunObserver::RoutedEntry routedEntry{entry.name, target.shown, std::nullopt, line};
    if (!line.isEmpty()) routedEntry.type = route.type;
    context_.observer->entryRouted(routedEntry);
  };
  const auto count = [&] {
    if (route.counter) outcome().counts.push_back(route.counter);
    if (route.raisesFilesUnzipped) outcome().counts.push_back(&SessionTotals::filesUnzipped);
  };
  switch (route.kind) {
    case RouteKind::Nested:
      outcome().lines << QStringLiteral("unzipped ") + name + context_.destination + QStringLiteral("/Temp");
      routed(QString());
      if (!written || !target.write) break;
      nestedFound_ = true;
      if (!innerArchives.contains(target.path)) innerArchives.append(target.path);
      break;
    case RouteKind::Typed: {
      // A package that came as a .uz shows as the .uz it came as.
      const QString line = RunLines::routed(
          archiveKindOf(name_) == ArchiveKind::Uz ? QFileInfo(name_).fileName() : entry.name, folder);
      routed(line);
      if (!written) break;
      outcome().lines << line;
      if (target.write && depth_ == 0)
        outcome().written.push_back({entry, target.path, QString::fromUtf8(route.folder + 1), bare});
      count();
      break;
    }
    case RouteKind::Readme:
      // The viewer opens the file written for it: the entry's bare name as stored.
      showReadme(bare);
      break;
    case RouteKind::Umod:
      outcome().lines << name + QStringLiteral("Installed");
      routed(RunLines::routed(entry.name, folder));
      if (!written) break;
      if (target.write && depth_ == 0)
        outcome().written.push_back({entry, target.path, QString::fromUtf8(route.folder + 1), bare});
      count();
      // Installed by us into this destination, with the archive it came in.
      if (context_.settings->installUmods && target.write)
        installUmod(transaction()->stagedPath(target.path));
      break;
  }
}

// Installs the files of a umod package that an archive holds (written, staged, a moment ago) into
// the destination, in the archive's transaction.
void ArchiveInstall::installUmod(const QString& package) {
  UmodReader reader;
  const std::vector<ArchiveEntry> entries = reader.list(package);
  refuseUnsafeNames(entries, true);
  for (const ArchiveEntry& entry : entries) routeUmodFile(entry, reader);
}

// Refuses, before anything of it is written, an archive that names a file it would install in a
// way no game file is named: with control characters, as one of the program's own files, or (a
// umod package's stored paths, which name where each file goes) leaving the game folder. The same
// check for every kind of archive.
void ArchiveInstall::refuseUnsafeNames(const std::vector<ArchiveEntry>& entries, bool storedPaths) {
  for (const ArchiveEntry& entry : entries) {
    if (entry.symlink) continue;
    if (storedPaths) {
      if (EntryNames::isSafeRelativePath(entry.name)) continue;
    } else {
      const QString bare = EntryNames::bareName(entry.name);
      if (bare.isEmpty() || !routeFor(bare.toLower())) continue;  // never written
      if (!EntryNames::isUnsafeFileName(bare) && !EntryNames::isReservedName(bare)) continue;
    }
    throw NumberedError(
        ErrorNumber::InvalidFileFormat,
        QStringLiteral("unsafe entry name: %1").arg(EntryNames::escaped(entry.name.left(80))));
  }
}

// One file of a umod package: into the folder its stored path names below the game folder, with
// the box, line and counter the routing table gives its type (a plain line where it gives none).
void ArchiveInstall::routeUmodFile(const ArchiveEntry& entry, ArchiveReader& reader) {
  const qsizetype cut = entry.name.lastIndexOf(QLatin1Char('/'));
  const QString subfolder = cut < 0 ? QString() : entry.name.left(cut);
  const QString bare = entry.name.mid(cut + 1);
  // A package's .uz goes where the umod says, as the package it holds.
  const bool packed = UzReader::isPackageUz(bare);
  const QString installed = packed ? bare.chopped(3) : bare;
  QString folder =
      subfolder.isEmpty() ? context_.destination : context_.destination + QLatin1Char('/') + subfolder;
  QString target = folder + QLatin1Char('/') + installed;
  std::optional<InstallTransaction::Staged> staged;
  if (!dryRun()) {
    staged = transaction()->stage(subfolder, installed);
    folder = staged->shownFolder;
    target = staged->shownFolder + QLatin1Char('/') + staged->finalName;
  }
  const QString line = RunLines::routed(entry.name, folder);
  const Route* route = routeFor(installed.toLower());
  const bool typed = route && route->kind == RouteKind::Typed;
  if (staged && packed)
    writeDecoded(entry, reader, *staged, bare);
  else if (staged)
    reader.extractAs(entry, staged->folder, staged->stagedName);
  // Said once it is written, as every entry is.
  context_.observer->entryRouted(
      {entry.name, target, typed ? std::optional(route->type) : std::nullopt, line});
  outcome().lines << line;
  if (!typed) return;
  outcome().counts.push_back(route->counter);
  if (route->raisesFilesUnzipped) outcome().counts.push_back(&SessionTotals::filesUnzipped);
}

// Writes the package a .uz entry (`outer`) holds as the staged file, decoded in memory as a .uz
// source file is.
void ArchiveInstall::writeDecoded(const ArchiveEntry& entry, ArchiveReader& reader,
                                  const InstallTransaction::Staged& staged, const QString& outer) {
  QByteArray uz;
  reader.readEntry(entry, [&uz, &outer](const char* data, size_t length) {
    if (static_cast<uint64_t>(uz.size()) + length > UzReader::kMaxSize)
      EntryWriter::throwDamaged(outer + QStringLiteral(" is larger than any package"));
    uz.append(data, static_cast<qsizetype>(length));
  });
  QString note;
  const QByteArray package = UzReader::packageIn(uz, outer, note);
  if (!note.isEmpty()) context_.observer->note(note);
  const QString shown = staged.shownFolder + QLatin1Char('/') + staged.finalName;
  const FolderHandle folder(staged.folder);
  AtomicFile file(folder, 0666, staged.stagedName);
  file.writeAll(package.constData(), static_cast<size_t>(package.size()), shown);
  file.flush(shown);
  file.commit(staged.stagedName);  // named with the archive's other files
  if (const std::optional<QByteArray> digest = file.digest())
    transaction()->noteDigest(staged.folder + QLatin1Char('/') + staged.stagedName, *digest);
}

void ArchiveInstall::showReadme(const QString& name) {
  if (!context_.settings->viewText || dryRun()) return;
  readmeReader_ = readerFor(archiveKindOf(name_));
  if (!readmeReader_) return;
  const QString folder = ReadmeFolder::extractTextFiles(*readmeReader_, archive_);
  context_.observer->readmeReady(name, folder);
  // The viewer reads the copy after we return; it stays until the program ends.
  context_.observer->pause(kPause);
}
