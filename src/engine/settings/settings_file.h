#pragma once

#include <QString>
#include <QStringList>

class INITool;

// Every section and key of "vorlund.ini", in one place for all readers and writers.
namespace SettingsFile {

struct Key {
  const char* section;
  const char* name;
};

inline constexpr Key LocalInstall{"Program Settings", "Local Install"};
inline constexpr Key NetworkInstall{"Program Settings", "Network Install"};
inline constexpr Key EnableSounds{"Program Settings", "Enable Sounds"};
inline constexpr Key ViewText{"Program Settings", "View Text"};
inline constexpr Key InstallUmods{"Program Settings", "Install Umods"};
inline constexpr Key AllowPackageVersionChange{"Program Settings", "Allow Package Version Change"};
inline constexpr Key SkipPauses{"Program Settings", "Skip Pauses"};
inline constexpr Key WriteServerPackages{"Program Settings", "Write ServerPackages Lines"};
// Seconds a network folder may stay silent before a run gives it up.
inline constexpr Key NetworkTimeout{"Program Settings", "Network Timeout"};
// The archive mode is written under "Archive " (trailing blank), read as "Option" at start-up and
// as "option" at shutdown: the store's matching makes all three one value.
inline constexpr Key ArchiveOptionWrite{"Archive ", "Option"};
inline constexpr Key ArchiveOption{"Archive", "Option"};
inline constexpr Key ArchiveOptionAtShutdown{"Archive", "option"};
inline constexpr Key ArchivePath{"Archive", "path"};
inline constexpr Key LocalGameFolder{"local UT Folder", "path"};
inline constexpr Key SourceFolder{"Zip Folder", "path"};
inline constexpr Key RedirectFolder{"Redirect Folder", "path"};
inline constexpr const char* NetworkFoldersSection = "Network Folders";

// The settings file: for an installed program (its sounds in ../share/vorlund), the user's
// configuration folder ($XDG_CONFIG_HOME/vorlund, ~/.config/vorlund) for every user, root too.
// For a build tree or an unpacked copy, "vorlund.ini" beside the program when that folder is
// writable or already holds one, otherwise the user's configuration folder.
QString filePath();
// The same rule for a given program folder and configuration folder.
QString filePathFor(const QString& programFolder, const QString& configFolder);
// The settings file and why it is that one, for the user to read.
struct Location {
  QString file;
  QString why;
};
Location location();
// Installed by a package or `cmake --install`: its sounds lie in ../share/vorlund.
bool isInstalledProgram(const QString& programFolder);
Location locationFor(const QString& programFolder, const QString& configFolder);
// What to tell the user before the settings first go to the configuration folder: where they will
// be kept and why. Empty when they stay beside the program or that file already exists, so it is
// said once, until the first write makes the file.
QString fallbackNotice();
QString fallbackNoticeFor(const QString& programFolder, const QString& configFolder);

// "path" followed by the position: "path0", "path1", …
QString networkKey(int position);

// Reads a key with an empty default.
QString read(const INITool& store, const Key& key);
// Writes a key; the result is the store's.
bool write(INITool& store, const Key& key, const QString& value);
bool write(INITool& store, const Key& key, bool value);
// An on/off option is on only when it reads exactly "True".
bool isOn(const INITool& store, const Key& key);
// The stored network folders: "path0", "path1", … up to the first empty value.
QStringList readNetworkFolders(const INITool& store);
// Stores the list as n + 1 keys, the last one empty; keys beyond are left alone.
void writeNetworkFolders(INITool& store, const QStringList& folders);

}  // namespace SettingsFile
