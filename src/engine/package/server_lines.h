#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "engine/package/package_check.h"
#include "engine/package/unreal_package.h"

// The ServerPackages= and ServerActors= lines of [Engine.GameEngine] in the ini the game reads, as
// an admin edits them after every mutator update, checked before the server restarts:
//   - a package the game does not find there (the server stops at start: "Failed to load"), or
//     an entry written with its file ending;
//   - a ServerPackages entry clients cannot download (no AllowDownload flag), or one flagged
//     server-side only (clients never get it), or named twice.
namespace ServerLines {

struct Line {
  QString key;     // "ServerPackages" or "ServerActors", as written
  QString value;   // "InstaGibPlus9", "MapVoteLA13.BDBMapVote"
  int number = 0;  // its line in the file, from 1
};

// The lines of [Engine.GameEngine] an ini's text holds, in order.
std::vector<Line> read(const QString& iniText);

// What the game loads under a package name: none when it finds no package of that name; a package
// that cannot be read is nullopt inside.
using Lookup = std::function<std::optional<std::optional<UnrealPackage>>(const QString& name)>;

// The findings for the lines of `ini` (below `gameFolder`, or an absolute path).
std::vector<PackageCheck::Finding> lint(const QString& gameFolder, const QString& ini,
                                        const std::vector<Line>& lines, const Lookup& loaded);

}  // namespace ServerLines
