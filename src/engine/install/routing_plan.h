#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/install/run_observer.h"
#include "engine/install/run_settings.h"

// The routing table: which entries of an archive are installed, where, and how the run counts
// them; and the plan it makes of one archive's listing before anything is written.
enum class RouteKind { Nested, Typed, Readme, Umod };

// One row of the routing table: an entry whose lower-cased name ends in "." + `ending` goes to
// `folder` below the destination, is a game file of `type` and counts in `counter`.
struct Route {
  RouteKind kind;
  const char* ending;
  const char* folder;          // "/Maps" and the like; none for readmes, which are only shown
  RunObserver::FileType type;  // for the kinds that are no game file of their own, none that is shown
  int16_t SessionTotals::*counter;
  bool raisesFilesUnzipped;
};

// The row for a lower-cased file name, or none.
const Route* routeFor(const QString& lowerName);
// Whether a row is one of a native library's (".so"), and the row for the build whose system
// folder is `systemFolder` ("System64"), or none.
bool isLibraryRoute(const Route& route);
const Route* libraryRoute(const QString& systemFolder);
// Whether `name` is a folder the table routes game files to ("Maps", "textures"), in any letter
// case; not Temp, where archives inside archives are only passed through.
bool isTypeFolderName(const QString& name);

// One entry with a known ending and the row it goes by.
struct PlannedEntry {
  ArchiveEntry entry;
  const Route* route;
};

// The row of a native library's entry, read from its bytes (none: it is not installed).
using LibraryPlacing = std::function<const Route*(const ArchiveEntry& entry)>;

// The routing plan of one archive, decided from one listing: each installable entry with a known
// ending, in the archive's order; a native library where `placeLibrary` puts it (without it, by
// name alone). Two entries that name one file (the same name in other folders of the archive, or in
// another letter case) are one file: the later entry is the one installed.
std::vector<PlannedEntry> planRoutes(const std::vector<ArchiveEntry>& entries,
                                     const LibraryPlacing& placeLibrary = {});
