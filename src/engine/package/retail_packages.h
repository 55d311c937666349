#pragma once

#include <QString>
#include <QStringList>

// The game's own files, by name: the packages every build of Unreal Tournament ships in System/
// and the maps of its retail editions. A file of such a name was not brought by an add-on unless
// a list of add-ons says so; adopt never claims one, and a folder without the core packages is
// no game folder.
namespace RetailPackages {

// `path` below a game folder ("System/Botpack.u", "Maps/CTF-Face.unr") names a file of the game.
bool isGamesOwn(const QString& path);

// The core packages a game folder holds in System/ whatever its build.
const QStringList& corePackages();

}  // namespace RetailPackages
