/*
 * Maps an archive's entries to destination folders through a fixed table of name endings, and
 * builds one archive's plan from a single listing before anything is written. routeFor() finds a
 * row by ending; planRoutes() runs every installable entry through it, lets the caller's
 * LibraryPlacing re-place native libraries, and keeps only the last entry for each target file.
 * The library helpers and isTypeFolderName() read the same table, so a row added here changes
 * every one of them.
 */
#include "engine/install/routing_plan.h"

#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/install/install_transaction.h"

namespace {
using Type = RunObserver::FileType;
// Order matters. routeFor() returns the first row whose ending matches, so a ".so" found by name
// alone gets the "/System64" row. The other two library rows are reached only through
// libraryRoute().
const Route kRoutes[] = {
    {RouteKind::Nested, "zip", "/Temp", Type::Map, nullptr, false},
    {RouteKind::Nested, "7z", "/Temp", Type::Map, nullptr, false},
    {RouteKind::Nested, "rar", "/Temp", Type::Map, nullptr, false},
    {RouteKind::Nested, "uz", "/Temp", Type::Map, nullptr, false},
    {RouteKind::Typed, "unr", "/Maps", Type::Map, &SessionTotals::maps, false},
    {RouteKind::Typed, "utx", "/Textures", Type::Texture, &SessionTotals::textures, true},
    {RouteKind::Typed, "umx", "/Music", Type::Music, &SessionTotals::music, true},
    {RouteKind::Typed, "uax", "/Sounds", Type::Sound, &SessionTotals::sounds, true},
    {RouteKind::Typed, "u", "/System", Type::System, &SessionTotals::system, true},
    {RouteKind::Typed, "int", "/System", Type::Voice, &SessionTotals::voice, true},
    {RouteKind::Readme, "txt", nullptr, Type::Map, nullptr, false},
    {RouteKind::Umod, "umod", "/umod", Type::Umod, &SessionTotals::umod, true},
    // A native library goes beside the build it is made for; by name alone it is the 64-bit one's
    // (ArchiveInstall reads which it is before writing it).
    {RouteKind::Typed, "so", "/System64", Type::System, &SessionTotals::system, true},
    {RouteKind::Typed, "so", "/SystemARM64", Type::System, &SessionTotals::system, true},
    {RouteKind::Typed, "so", "/System", Type::System, &SessionTotals::system, true},
};

// Whether an entry can become a file: links, and entries with no file name of their own (folders),
// never do.
bool isInstallable(const ArchiveEntry& entry) {
  // A path ending in a separator has an empty bare name, and "." or ".." would climb out of the
  // target folder; none of these becomes a file.
  const QString bare = EntryNames::bareName(entry.name);
  return !entry.symlink && !bare.isEmpty() && bare != QLatin1String(".") && bare != QLatin1String("..");
}
}  // namespace

// Compares against the already lower-cased name, so "DM-Foo.UNR" must arrive as "dm-foo.unr" to
// match the "unr" row. The dot is required: "foo.umx" does not match the "u" row.
const Route* routeFor(const QString& lowerName) {
  for (const Route& route : kRoutes)
    if (lowerName.endsWith(QLatin1Char('.') + QLatin1String(route.ending))) return &route;
  return nullptr;
}

// Compares by content, not by pointer, so any row with the ending "so" counts as a library row.
bool isLibraryRoute(const Route& route) { return std::strcmp(route.ending, "so") == 0; }

const Route* libraryRoute(const QString& systemFolder) {
  // `route.folder + 1` skips the leading slash: "System64" matches "/System64" exactly, with
  // letter case counted.
  for (const Route& route : kRoutes)
    if (isLibraryRoute(route) && systemFolder == QLatin1String(route.folder + 1)) return &route;
  return nullptr;
}

bool isTypeFolderName(const QString& name) {
  // Readme rows have no folder, and Nested rows (Temp) are skipped, so only real game-file folders
  // count. The match ignores case.
  for (const Route& route : kRoutes)
    if (route.folder && route.kind != RouteKind::Nested &&
        name.compare(QLatin1String(route.folder + 1), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

std::vector<PlannedEntry> planRoutes(const std::vector<ArchiveEntry>& entries,
                                     const LibraryPlacing& placeLibrary) {
  std::vector<PlannedEntry> plan;
  // Stores positions in `plan`, not in `entries`, because skipped entries are never pushed.
  QHash<QString, size_t> planned;  // target folder and name key -> position in the plan
  for (const ArchiveEntry& entry : entries) {
    const Route* route = isInstallable(entry) ? routeFor(entry.name.toLower()) : nullptr;
    // A placer that returns none drops the entry, like an unknown ending.
    if (route && placeLibrary && isLibraryRoute(*route)) route = placeLibrary(entry);
    if (!route) continue;
    // Readmes have no folder, so they are never merged, even when two of them share a name.
    if (route->folder) {
      const QString target = QString::fromUtf8(route->folder) + QLatin1Char('/') +
                             EntryNames::sameFileKey(EntryNames::bareName(entry.name));
      const auto earlier = planned.constFind(target);
      // The earlier entry is only marked and not removed, so positions stored in `planned` stay
      // valid. For example, entries at plan positions 0 and 2 with one key leave position 0 marked
      // and the key pointing at 2.
      if (earlier != planned.constEnd()) plan[*earlier].route = nullptr;
      planned.insert(target, plan.size());
    }
    plan.push_back({entry, route});
  }
  // Removing the marked entries after the loop keeps the survivors in the archive's order.
  std::erase_if(plan, [](const PlannedEntry& planned) { return planned.route == nullptr; });
  return plan;
}
