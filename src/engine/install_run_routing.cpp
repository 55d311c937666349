// Routing one archive into a destination: each entry of the routing plan written (staged in the
// archive's transaction, on two lanes when that pays) and reported with its box text, line and
// counter; umod packages, whose files say themselves where they go; readmes for the viewer.
#include <QFileInfo>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/archive_formats.h"
#include "engine/archive_reader.h"
#include "engine/entry_lanes.h"
#include "engine/entry_names.h"
#include "engine/file_operations.h"
#include "engine/install_run.h"
#include "engine/install_transaction.h"
#include "engine/network_prestage.h"
#include "engine/numbered_error.h"
#include "engine/package_guard.h"
#include "engine/readme_folder.h"
#include "engine/routing_plan.h"
#include "engine/run_observer.h"
#include "engine/umod_reader.h"
#include "engine/unreal_package.h"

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

// Where a planned entry goes: staged in the archive's transaction (or, for an archive inside it,
// written into its folder of Temp), or in a dry run only named.
struct InstallRun::EntryTarget {
  QString folder;    // the folder it is written into, below the held destination
  QString fileName;  // the name it is written under (a staged name until the archive is in)
  QString path;      // the file it becomes, below the held destination
  QString shown;     // the same as the run reports it
  QString copyFrom;  // a local file the local pass installed from this entry, copied instead
  bool write = false;
  bool ready = false;  // written ahead: a copy the network pass found made
};

// Lists the archive once, plans where each entry goes, then writes each planned entry once.
// Returns the archives it found inside this one, as written into a folder of Temp.
QStringList InstallRun::routeEntries() {
  // An archive with no entries is installed: there is nothing to route.
  ArchiveReader& reader = *reader_;
  const QString archive = state_.currentArchive;
  const std::vector<ArchiveEntry> entries = reader.list(archive);
  refuseUnsafeNames(entries, archiveKindOf(archive) == ArchiveKind::Umod);
  QStringList innerArchives;
  // A umod package says itself where each of its files goes.
  if (archiveKindOf(archive) == ArchiveKind::Umod) {
    for (const ArchiveEntry& entry : entries) routeUmodFile(entry, reader);
    return innerArchives;
  }
  const std::vector<PlannedEntry> plan = planRoutes(entries);
  adoptNetworkCopies(plan);
  writePlanned(plan, innerArchives);
  if (settings_.dryRun && settings_.checkPackages && nestingDepth_ == 0) sayNeedsWithoutInstalling(plan);
  return innerArchives;
}

// A dry run writes nothing into the destination, yet says what the archive's packages need: they
// are read from a private copy that goes again.
void InstallRun::sayNeedsWithoutInstalling(const std::vector<PlannedEntry>& plan) {
  const QTemporaryDir copies;
  if (!copies.isValid()) return;
  std::vector<InstallTransaction::StagedFile> files;
  for (const PlannedEntry& planned : plan) {
    const QString bare = EntryNames::bareName(planned.entry.name);
    if (planned.route->kind != RouteKind::Typed || !UnrealPackageReader::isPackageName(bare)) continue;
    const QString copy = QStringLiteral("package-%1").arg(files.size());
    reader_->extractAs(planned.entry, copies.path(), copy);
    files.push_back(
        {copies.filePath(copy), QString::fromUtf8(planned.route->folder + 1) + QLatin1Char('/') + bare, {}});
  }
  if (files.empty()) return;
  const PackageGuard::Verdict verdict =
      packages_.judge(files, held(state_.destination).root(), state_.destination);
  for (const QString& line : verdict.missingNeeds) observer_.packageNeeds(line);
}

// Writes each planned entry once (on two lanes when that pays), saying what it wrote in the
// archive's order with its box text; its statistics line and counters wait in the report until
// the archive is in. Archives found inside this one are added to `innerArchives`.
void InstallRun::writePlanned(const std::vector<PlannedEntry>& plan, QStringList& innerArchives) {
  ArchiveReader& reader = *reader_;
  const QString archive = state_.currentArchive;
  uint64_t total = 0;
  for (const PlannedEntry& planned : plan) total += planned.entry.size;

  // Bytes written, reported from this thread: the helper lane only counts its own.
  uint64_t ownBytes = 0;
  std::atomic<uint64_t> helperBytes{0};
  const auto progress = [&] {
    observer_.progress(ownBytes + helperBytes.load(std::memory_order_relaxed), total);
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
  // Every name written here is the transaction's own: staged names, and archives inside this one
  // in a folder of ours.
  reader.writeUnderPrivateNames(!settings_.dryRun);
  struct StopReporting {
    ArchiveReader& reader;
    ~StopReporting() {
      reader.onBytesWritten(nullptr);
      reader.writeUnderPrivateNames(false);
    }
  } stopReporting{reader};

  // Each target is decided on this thread, in order, before its entry is written: with one lane
  // just before, as a umod package before it may have staged files of its own.
  const int lanes = worthTwoLanes(archive, plan, settings_.dryRun) ? 2 : 1;
  std::vector<EntryTarget> targets(plan.size());
  QString innerFolder;  // made for the first archive found inside this one
  const auto place = [&](size_t i) { targets[i] = targetOf(plan[i].entry, *plan[i].route, innerFolder); };
  // The helper lane's reader, opened on a thread of its own while the targets are decided.
  std::future<std::unique_ptr<ArchiveReader>> helperOpening;
  if (lanes == 2)
    helperOpening = std::async(std::launch::async, [&archive, &helperWritten] {
      std::unique_ptr<ArchiveReader> opened = readerFor(archiveKindOf(archive));
      opened->onBytesWritten(helperWritten);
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
    if (transaction_ && total >= kSyncEarlyFrom && reported * 3 >= total * 2) transaction_->startSyncEarly();
  };
  EntryLanes::run(plan.size(), lanes, place, write, report);
}

// Takes the copies made for this source archive and destination while the local pass went on,
// when they are still good: the network folder on the file system it was on, and every copy of an
// entry this plan installs where it was copied to. Otherwise they go, and are made in turn.
void InstallRun::adoptNetworkCopies(const std::vector<PlannedEntry>& plan) {
  networkCopies_.clear();
  if (!prestage_ || nestingDepth_ != 0 || settings_.dryRun || state_.destination == settings_.localFolder)
    return;
  std::optional<NetworkPrestage::Staged> copies = prestage_->take(state_.currentArchive, state_.destination);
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
  copies->transaction->setJournal(journals_[state_.destination].get());
  copies->transaction->lookUpNamesAgain();
  transaction_ = std::move(copies->transaction);
  for (const auto& [index, copy] : copies->files) networkCopies_.emplace(index, copy.second);
}

// Decides where an entry of that kind goes (staging it in the transaction), or in a dry run only
// names the file it would become.
InstallRun::EntryTarget InstallRun::targetOf(const ArchiveEntry& entry, const Route& route,
                                             QString& innerFolder) {
  EntryTarget target;
  const QString bare = EntryNames::bareName(entry.name);
  switch (route.kind) {
    case RouteKind::Readme:
      return target;
    case RouteKind::Nested:
      if (settings_.dryRun) {
        target.shown = state_.destination + QString::fromUtf8(route.folder) + QLatin1Char('/') + bare;
        return target;
      }
      if (innerFolder.isEmpty()) innerFolder = transaction_->innerArchiveFolder();
      target.folder = innerFolder;
      target.fileName = bare;
      target.path = target.folder + QLatin1Char('/') + target.fileName;
      target.shown = shownText(target.path);
      target.write = true;
      return target;
    case RouteKind::Typed:
    case RouteKind::Umod: {
      if (settings_.dryRun) {
        target.shown = state_.destination + QString::fromUtf8(route.folder) + QLatin1Char('/') + bare;
        return target;
      }
      // A copy made while the local pass went on is there already.
      if (const auto copy = networkCopies_.find(entry.index); copy != networkCopies_.end()) {
        target.folder = copy->second.folder;
        target.fileName = copy->second.stagedName;
        target.path = target.folder + QLatin1Char('/') + transaction_->finalNameOf(target.fileName);
        target.shown = shownText(target.path);
        target.write = target.ready = true;
        return target;
      }
      const InstallTransaction::Staged staged =
          transaction_->stage(QString::fromUtf8(route.folder + 1), bare);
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
void InstallRun::writeEntry(const ArchiveEntry& entry, const EntryTarget& target, ArchiveReader& reader,
                            const std::function<void(uint64_t)>& written) {
  if (!target.write || target.ready) return;
  if (target.copyFrom.isEmpty()) {
    reader.extractAs(entry, target.folder, target.fileName);
    return;
  }
  FileOperations::copyInto(target.copyFrom, target.folder, target.fileName, entry.size);
  written(entry.size);
}

// Says what was done with one planned entry, in the archive's order: its box text and routed
// file, and once it is written its statistics line and counters (held until the archive is in).
void InstallRun::reportEntry(const ArchiveEntry& entry, const Route& route, const EntryTarget& target,
                             bool written, QStringList& innerArchives) {
  const QString name = entry.name.toLower();  // as the boxes and lines show it
  const QString bare = EntryNames::bareName(entry.name);
  const QString folder = route.folder ? state_.destination + QString::fromUtf8(route.folder) : QString();
  // The entry and where it goes; the line shows in its type's box when the routing table gives one.
  const auto routed = [&](const QString& line) {
    if (target.shown.isEmpty() && line.isEmpty()) return;
    RunObserver::RoutedEntry routedEntry{entry.name, target.shown, std::nullopt, line};
    if (!line.isEmpty()) routedEntry.type = route.type;
    observer_.entryRouted(routedEntry);
  };
  const auto count = [&] {
    if (route.counter) report_.counts.push_back(route.counter);
    if (route.raisesFilesUnzipped) report_.counts.push_back(&SessionTotals::filesUnzipped);
  };
  switch (route.kind) {
    case RouteKind::Nested:
      report_.lines << QStringLiteral("unzipped ") + name + state_.destination + QStringLiteral("/Temp");
      routed(QString());
      // A dry run writes no inner archive, so it cannot look inside one.
      if (!written || !target.write) break;
      state_.nestedFound = true;
      if (!innerArchives.contains(target.path)) innerArchives.append(target.path);
      break;
    case RouteKind::Typed: {
      const QString line = name + QStringLiteral(" ----> ") + folder;
      routed(line);
      if (!written) break;
      report_.lines << line;
      if (target.write && nestingDepth_ == 0)
        writtenHere_.push_back({entry, target.path, QString::fromUtf8(route.folder + 1), bare});
      count();
      break;
    }
    case RouteKind::Readme:
      // The viewer opens the file written for it: the entry's bare name as stored.
      showReadme(bare);
      break;
    case RouteKind::Umod:
      state_.umodFolder = state_.destination + QStringLiteral("/umod/");
      report_.lines << name + QStringLiteral("Installed");
      routed(name + QStringLiteral(" ----> ") + folder);
      if (!written) break;
      state_.umodFile = target.shown;
      if (target.write && nestingDepth_ == 0)
        writtenHere_.push_back({entry, target.path, QString::fromUtf8(route.folder + 1), bare});
      count();
      // Installed by us into this destination, with the archive it came in.
      if (settings_.installUmods && target.write) installUmod(transaction_->stagedPath(target.path));
      break;
  }
}

// Installs the files of a umod package that an archive holds (written, staged, a moment ago) into
// the destination, in the archive's transaction.
void InstallRun::installUmod(const QString& package) {
  UmodReader reader;
  const std::vector<ArchiveEntry> entries = reader.list(package);
  refuseUnsafeNames(entries, true);
  for (const ArchiveEntry& entry : entries) routeUmodFile(entry, reader);
}

// Refuses, before anything of it is written, an archive that names a file it would install in a
// way no game file is named: with control characters, as one of the program's own files, or (a
// umod package's stored paths, which name where each file goes) leaving the game folder. The same
// check for every kind of archive.
void InstallRun::refuseUnsafeNames(const std::vector<ArchiveEntry>& entries, bool storedPaths) {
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
void InstallRun::routeUmodFile(const ArchiveEntry& entry, ArchiveReader& reader) {
  const qsizetype cut = entry.name.lastIndexOf(QLatin1Char('/'));
  const QString subfolder = cut < 0 ? QString() : entry.name.left(cut);
  const QString bare = entry.name.mid(cut + 1);
  QString folder =
      subfolder.isEmpty() ? state_.destination : state_.destination + QLatin1Char('/') + subfolder;
  QString target = folder + QLatin1Char('/') + bare;
  std::optional<InstallTransaction::Staged> staged;
  if (!settings_.dryRun) {
    staged = transaction_->stage(subfolder, bare);
    folder = staged->shownFolder;
    target = staged->shownFolder + QLatin1Char('/') + staged->finalName;
  }
  const QString line = entry.name.toLower() + QStringLiteral(" ----> ") + folder;
  const Route* route = routeFor(bare.toLower());
  const bool typed = route && route->kind == RouteKind::Typed;
  if (staged) reader.extractAs(entry, staged->folder, staged->stagedName);
  // Said once it is written, as every entry is.
  observer_.entryRouted({entry.name, target, typed ? std::optional(route->type) : std::nullopt, line});
  report_.lines << line;
  if (!typed) return;
  report_.counts.push_back(route->counter);
  if (route->raisesFilesUnzipped) report_.counts.push_back(&SessionTotals::filesUnzipped);
}

void InstallRun::showReadme(const QString& name) {
  if (!settings_.viewText || settings_.dryRun) return;
  readmeReader_ = readerFor(archiveKindOf(state_.currentArchive));
  if (!readmeReader_) return;
  const QString folder = ReadmeFolder::extractTextFiles(*readmeReader_, state_.currentArchive);
  observer_.readmeReady(name, folder);
  // The viewer reads the copy after we return; it stays until the program ends.
  observer_.pause(kPause);
}
