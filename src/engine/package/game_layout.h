#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Which builds of the game a folder holds: the 64-bit Linux builds of the community patches run
// from System64 (x86-64) or SystemARM64 (aarch64), the older ones and the Windows build from System.
namespace GameLayout {

struct Build {
  QString systemFolder;  // "System64", "SystemARM64" or "System"
  QString what;          // "Linux x86-64", "Linux aarch64", "Linux x86", "Windows"
  QString program;       // the file that tells it: "System64/ucc-bin-amd64", …
};

std::vector<Build> buildsIn(const QString& gameFolder);
// "Linux x86-64 (System64), Windows (System)".
QString describe(const std::vector<Build>& builds);

// The ini the game reads its search paths from: the one beside the build this machine runs
// (System64 on x86-64, SystemARM64 on aarch64) where that build and its ini are there, else
// System/UnrealTournament.ini; or the one a server is started with (its ini=FILE), when given.
// `systemFolder` is the folder its relative paths start from: the build's, which the game runs in.
struct SearchIni {
  QString systemFolder;  // as named on the disk
  QString file;          // below the game folder, as named on the disk ("System64/UnrealTournament.ini");
                         // absolute for one given
  // The file's path, for `gameFolder`.
  QString pathIn(const QString& gameFolder) const;
};
SearchIni searchIniOf(const QString& gameFolder, const QString& givenIni = QString());

// The ini a Linux client of this user reads instead of its game folder's: the 469 builds keep the
// player's settings in the preference folder (~/.utpg/System/UnrealTournament.ini). Its path when
// that file is there and `localFolder` holds a Linux build; empty otherwise. Only for the local
// folder (the user's own client): a server is started with its own ini.
QString clientIniOf(const QString& localFolder);

// The build a native library (an ELF shared object, ".so") is made for, read from its first
// bytes: the system folder it is loaded from and the build in words.
struct LibraryBuild {
  QString systemFolder;  // "System64", "SystemARM64" or "System"
  QString what;          // "Linux x86-64", …
};
// The first bytes libraryBuildOf() reads.
inline constexpr int kLibraryHeadSize = 20;
// None with `why` set when the bytes are no Linux library or one of no build of the game.
std::optional<LibraryBuild> libraryBuildOf(const QByteArray& head, QString* why);
// Whether `gameFolder` holds the Linux build that runs from `systemFolder`.
bool hasLinuxBuild(const QString& gameFolder, const QString& systemFolder);

// Why `folder` is not a game folder a player runs, or nothing when it is: it holds the game's
// core packages in System and at least one build.
QString whyNotAGame(const QString& folder);

}  // namespace GameLayout
