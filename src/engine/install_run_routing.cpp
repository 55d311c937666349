// Routing one archive into a destination: the routing table, the plan made from one listing, and
// each planned entry written (staged in the archive's transaction) with its box text, line and
// counter; umod packages, whose files say themselves where they go; readmes for the viewer.
#include "engine/install_run.h"

#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "engine/archive_formats.h"
#include "engine/archive_reader.h"
#include "engine/file_operations.h"
#include "engine/install_transaction.h"
#include "engine/readme_folder.h"
#include "engine/run_observer.h"
#include "engine/umod_reader.h"
#include "engine/unzip_component.h"

namespace {
enum class RouteKind { Nested, Typed, Readme, Umod };

// One row of the routing table: an entry whose lower-cased name ends in "." + `ending` goes to
// `folder` below the destination, shows in `box` and counts in `counter`.
struct Route {
  RouteKind kind;
  const char* ending;
  const char* folder;
  RunObserver::Box box;
  int16_t SessionTotals::*counter;
  bool raisesFilesUnzipped;
};

using Box = RunObserver::Box;
const Route kRoutes[] = {
    {RouteKind::Nested, "zip", "/Temp", Box::Maps, nullptr, false},
    {RouteKind::Nested, "7z", "/Temp", Box::Maps, nullptr, false},
    {RouteKind::Nested, "rar", "/Temp", Box::Maps, nullptr, false},
    {RouteKind::Typed, "unr", "/Maps", Box::Maps, &SessionTotals::maps, false},
    {RouteKind::Typed, "utx", "/Textures", Box::Textures, &SessionTotals::textures, true},
    {RouteKind::Typed, "umx", "/Music", Box::Music, &SessionTotals::music, true},
    {RouteKind::Typed, "uax", "/Sounds", Box::Sounds, &SessionTotals::sounds, true},
    {RouteKind::Typed, "u", "/System", Box::System, &SessionTotals::system, true},
    {RouteKind::Typed, "int", "/System", Box::Voice, &SessionTotals::voice, true},
    {RouteKind::Readme, "txt", nullptr, Box::Maps, nullptr, false},
    {RouteKind::Umod, "umod", "/umod", Box::Umod, &SessionTotals::umod, true},
};

const Route* routeFor(const QString& lowerName) {
  for (const Route& route : kRoutes)
    if (lowerName.endsWith(QLatin1Char('.') + QLatin1String(route.ending))) return &route;
  return nullptr;
}

// The routing plan of one archive: each entry with a known ending and the row it goes by,
// decided from one listing before anything is written.
struct PlannedEntry {
  ArchiveEntry entry;
  const Route* route;
};

// Whether an entry can become a file: links, and entries with no file name of their own (folders),
// never do.
bool isInstallable(const ArchiveEntry& entry) {
  const QString bare = UnzipComponent::bareName(entry.name);
  return !entry.symlink && !bare.isEmpty() && bare != QLatin1String(".") && bare != QLatin1String("..");
}

// Two entries that name one file (the same name in other folders of the archive, or in another
// letter case) are one file: the later entry is the one installed.
std::vector<PlannedEntry> planRoutes(const std::vector<ArchiveEntry>& entries) {
  std::vector<PlannedEntry> plan;
  QHash<QString, size_t> planned;  // target folder and name key -> position in the plan
  for (const ArchiveEntry& entry : entries) {
    const Route* route = isInstallable(entry) ? routeFor(entry.name.toLower()) : nullptr;
    if (!route) continue;
    if (route->folder) {
      const QString target = QString::fromUtf8(route->folder) + QLatin1Char('/') +
                             InstallTransaction::nameKey(UnzipComponent::bareName(entry.name));
      const auto earlier = planned.constFind(target);
      if (earlier != planned.constEnd()) plan[*earlier].route = nullptr;
      planned.insert(target, plan.size());
    }
    plan.push_back({entry, route});
  }
  std::erase_if(plan, [](const PlannedEntry& planned) { return planned.route == nullptr; });
  return plan;
}

}  // namespace

// Lists the archive once, plans where each entry goes, then writes each planned entry once, with
// its box text; its statistics line and counters wait in the report until the archive is in.
// Returns the archives it found inside this one, as written into a folder of Temp.
QStringList InstallRun::routeEntries() {
  // An archive with no entries is installed: there is nothing to route.
  ArchiveReader& reader = *reader_;
  const std::vector<ArchiveEntry> entries = reader.list(state_.currentArchive);
  QStringList innerArchives;
  // A umod package says itself where each of its files goes.
  if (archiveKindOf(state_.currentArchive) == ArchiveKind::Umod) {
    for (const ArchiveEntry& entry : entries) routeUmodFile(entry, reader);
    return innerArchives;
  }
  const std::vector<PlannedEntry> plan = planRoutes(entries);
  uint64_t total = 0;
  for (const PlannedEntry& planned : plan) total += planned.entry.size;
  uint64_t done = 0;
  observer_.progress(done, total);
  const auto advance = [&](uint64_t bytes) {
    done += bytes;
    observer_.progress(done, total);
  };
  reader.onBytesWritten(advance);
  struct StopReporting {
    ArchiveReader& reader;
    ~StopReporting() { reader.onBytesWritten(nullptr); }
  } stopReporting{reader};
  QString innerFolder;  // made for the first archive found inside this one
  for (const PlannedEntry& planned : plan) {
    const ArchiveEntry& entry = planned.entry;
    const Route& route = *planned.route;
    const QString name = entry.name.toLower();  // as the boxes and lines show it
    const QString bare = UnzipComponent::bareName(entry.name);
    const QString folder = route.folder ? state_.destination + QString::fromUtf8(route.folder) : QString();
    // Writes the entry, staged under the name it will have (nothing in a dry run); returns that name.
    const auto write = [&]() -> QString {
      if (settings_.dryRun) {
        observer_.entryRouted(entry.name, folder + QLatin1Char('/') + bare);
        return folder + QLatin1Char('/') + bare;
      }
      const InstallTransaction::Staged staged = transaction_->stage(QString::fromUtf8(route.folder + 1), bare);
      const QString target = staged.folder + QLatin1Char('/') + staged.finalName;
      observer_.entryRouted(entry.name, target);
      // What the local pass decompressed and checked is copied, not decompressed again.
      if (const InstalledFile* local = unchangedLocalCopy(entry)) {
        FileOperations::copyInto(local->path, staged.folder, staged.stagedName, entry.size);
        advance(entry.size);
      } else {
        reader.extractAs(entry, staged.folder, staged.stagedName);
      }
      if (nestingDepth_ == 0) writtenHere_.emplace_back(entry, target);
      return target;
    };
    const auto count = [&] {
      if (route.counter) report_.counts.push_back(route.counter);
      if (route.raisesFilesUnzipped) report_.counts.push_back(&SessionTotals::filesUnzipped);
    };
    switch (route.kind) {
      case RouteKind::Nested: {
        report_.lines << QStringLiteral("unzipped ") + name + state_.destination + QStringLiteral("/Temp");
        // A dry run writes no inner archive, so it cannot look inside one.
        if (settings_.dryRun) {
          observer_.entryRouted(entry.name, folder + QLatin1Char('/') + bare);
          break;
        }
        if (innerFolder.isEmpty()) innerFolder = transaction_->innerArchiveFolder();
        const QString inner = innerFolder + QLatin1Char('/') + bare;
        observer_.entryRouted(entry.name, inner);
        reader.extract(entry, innerFolder);
        state_.nestedFound = true;
        if (!innerArchives.contains(inner)) innerArchives.append(inner);
        break;
      }
      case RouteKind::Typed: {
        const QString line = name + QStringLiteral(" ----> ") + folder;
        observer_.boxText(route.box, line);
        report_.lines << line;
        write();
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
        observer_.boxText(route.box, name + QStringLiteral(" ----> ") + folder);
        state_.umodFile = write();
        count();
        // Installed by us into this destination, with the archive it came in.
        if (settings_.installUmods && !settings_.dryRun) installUmod(transaction_->stagedPath(state_.umodFile));
        break;
    }
  }
  return innerArchives;
}

// Installs the files of a umod package that an archive holds (written, staged, a moment ago) into
// the destination, in the archive's transaction.
void InstallRun::installUmod(const QString& package) {
  UmodReader reader;
  for (const ArchiveEntry& entry : reader.list(package)) routeUmodFile(entry, reader);
}

// One file of a umod package: into the folder its stored path names below the game folder, with
// the box, line and counter the routing table gives its type (a plain line where it gives none).
void InstallRun::routeUmodFile(const ArchiveEntry& entry, ArchiveReader& reader) {
  const qsizetype cut = entry.name.lastIndexOf(QLatin1Char('/'));
  const QString subfolder = cut < 0 ? QString() : entry.name.left(cut);
  const QString bare = entry.name.mid(cut + 1);
  QString folder = subfolder.isEmpty() ? state_.destination : state_.destination + QLatin1Char('/') + subfolder;
  if (settings_.dryRun) {
    observer_.entryRouted(entry.name, folder + QLatin1Char('/') + bare);
  } else {
    const InstallTransaction::Staged staged = transaction_->stage(subfolder, bare);
    folder = staged.folder;
    observer_.entryRouted(entry.name, staged.folder + QLatin1Char('/') + staged.finalName);
    reader.extractAs(entry, staged.folder, staged.stagedName);
  }
  const QString line = entry.name.toLower() + QStringLiteral(" ----> ") + folder;
  report_.lines << line;
  const Route* route = routeFor(bare.toLower());
  if (!route || route->kind != RouteKind::Typed) return;
  observer_.boxText(route->box, line);
  report_.counts.push_back(route->counter);
  if (route->raisesFilesUnzipped) report_.counts.push_back(&SessionTotals::filesUnzipped);
}

void InstallRun::showReadme(const QString& name) {
  if (!settings_.viewText || settings_.dryRun) return;
  readmeReader_ = readerFor(archiveKindOf(state_.currentArchive));
  if (!readmeReader_) return;
  const QString folder = ReadmeFolder::extractTextFiles(*readmeReader_, state_.currentArchive);
  observer_.openDocument(name, folder);
  // The viewer reads the copy after we return; it stays until the program ends.
  observer_.wait(kPause);
}
