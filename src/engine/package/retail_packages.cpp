/*
 * Recognizes the game's own shipped files by their path below a game folder. A fixed list of
 * System packages and retail map names is folded once, on first use, into a set of lowercase keys
 * with forward slashes. A queried path is folded the same way before it is looked up. The file
 * also gives the short list of core packages that every game folder holds.
 */
#include "engine/package/retail_packages.h"

#include <QLatin1Char>
#include <QSet>
#include <QStringList>

namespace RetailPackages {
namespace {

// Below System/.
const char* const kSystemPackages[] = {
    "Core.u",          "Engine.u",      "Editor.u",  "Fire.u",    "IpDrv.u",     "IpServer.u",
    "UWeb.u",          "UBrowser.u",    "UMenu.u",   "UTMenu.u",  "UTBrowser.u", "UWindow.u",
    "UTServerAdmin.u", "UnrealShare.u", "UnrealI.u", "Botpack.u", "Relics.u",
};

// Below Maps/: the retail editions' maps.
const char* const kMaps[] = {
    "AS-Frigate",    "AS-Guardia",      "AS-HiSpeed",    "AS-Mazon",       "AS-OceanFloor",
    "AS-Overlord",   "AS-Rook",         "CTF-Command",   "CTF-Coret",      "CTF-Darji16",
    "CTF-Dreary",    "CTF-EternalCave", "CTF-Face",      "CTF-Gauntlet",   "CTF-HallOfGiants",
    "CTF-Lavagiant", "CTF-Niven",       "CTF-November",  "DM-Barricade",   "DM-Codex",
    "DM-Conveyor",   "DM-Curse][",      "DM-Deck16][",   "DM-Fractal",     "DM-Gothic",
    "DM-Grinder",    "DM-HyperBlast",   "DM-KGalleon",   "DM-Liandri",     "DM-Morbias][",
    "DM-Morpheus",   "DM-Oblivion",     "DM-Peak",       "DM-Phobos",      "DM-Pressure",
    "DM-Pyramid",    "DM-Shrapnel][",   "DM-Stalwart",   "DM-StalwartXL",  "DM-Tempest",
    "DM-Turbine",    "DM-Zeto",         "DOM-Cinder",    "DOM-Condemned",  "DOM-Gearbolt",
    "DOM-Ghardhen",  "DOM-Lament",      "DOM-Leadworks", "DOM-MetalDream", "DOM-Olden",
    "DOM-Sesmar",
};

// Keys are "system/" plus the lowercased file name, and "maps/" plus the lowercased map name with
// ".unr" appended, because the map list holds names without their ending: "DM-Curse][" becomes
// "maps/dm-curse][.unr".
QSet<QString> keyedNames() {
  QSet<QString> names;
  for (const char* name : kSystemPackages)
    names.insert(QStringLiteral("system/") + QString::fromLatin1(name).toLower());
  for (const char* name : kMaps)
    names.insert(QStringLiteral("maps/") + QString::fromLatin1(name).toLower() + QStringLiteral(".unr"));
  return names;
}

}  // namespace

bool isGamesOwn(const QString& path) {
  static const QSet<QString> names = keyedNames();
  // Only letter case and separators are folded: "System\Botpack.U" matches, while
  // "./System/Botpack.u" or an absolute path does not.
  QString key = path.toLower();
  key.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return names.contains(key);
}

const QStringList& corePackages() {
  static const QStringList core = {QStringLiteral("Core.u"), QStringLiteral("Engine.u"),
                                   QStringLiteral("Botpack.u")};
  return core;
}

}  // namespace RetailPackages
