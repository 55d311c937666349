/*
 * Tells which builds of the game a folder holds, judged by the program files in its system
 * folders, and picks the ini the game reads its search paths from. kBuilds gives each build's
 * system folder, its name in words and how its program's name starts or ends, in the order a
 * launcher prefers them. buildsIn() tries each row against the files of that folder, which is
 * found in any letter case through entryNamed(). searchIniOf(), clientIniOf(), hasLinuxBuild() and
 * whyNotAGame() all rest on buildsIn(), while libraryBuildOf() reads an ELF header's class, byte
 * order and machine instead.
 */
#include "engine/package/game_layout.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/package/retail_packages.h"

namespace GameLayout {
namespace {

// Two rows share System, so one folder can yield both Linux x86 and Windows.
struct BuildRow {
  const char* systemFolder;
  const char* what;
  const char* prefixes;  // blank-separated beginnings of the program's name, lower case
  const char* suffix;    // how its name ends, lower case, or none
};

// In the order a player's launcher prefers them.
const BuildRow kBuilds[] = {
    {"System64", "Linux x86-64", "ucc-bin ut-bin unrealtournament", nullptr},
    {"SystemARM64", "Linux aarch64", "ucc-bin ut-bin unrealtournament", nullptr},
    {"System", "Linux x86", "ucc-bin ut-bin", nullptr},
    {"System", "Windows", "", ".exe"},
};

// The file names of `folder`; none when it cannot be listed.
QStringList namesIn(const QString& folder) {
  // Hidden files count; a missing or unlistable folder gives an empty list, which means no build.
  return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The entry of `folder` named `name` in any letter case (the exact name first), or `name`.
QString entryNamed(const QString& folder, const QString& name) {
  // Asked for "System" where the disk holds only "system", this gives "system"; where neither
  // exists it gives "System", and the paths built from it find nothing.
  if (QFileInfo::exists(folder + QLatin1Char('/') + name)) return name;
  for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  return name;
}

QString programOf(const BuildRow& row, const QStringList& names) {
  // The Windows row has an empty string here and so no prefixes: only its suffix can match.
  const QStringList prefixes = QString::fromLatin1(row.prefixes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& name : names) {
    const QString lower = name.toLower();
    // The first name in the listing that fits wins. A ".exe" name makes only the Windows row
    // match, never a Linux one, so System holding ucc-bin.exe is Windows and not Linux x86. In
    // System64, "ucc-bin-amd64" fits the prefix "ucc-bin".
    if (row.suffix && lower.endsWith(QLatin1String(row.suffix))) return name;
    for (const QString& prefix : prefixes)
      if (lower.startsWith(prefix) && !lower.endsWith(QLatin1String(".exe"))) return name;
  }
  return {};
}

}  // namespace

std::vector<Build> buildsIn(const QString& gameFolder) {
  std::vector<Build> builds;
  for (const BuildRow& row : kBuilds) {
    // The build keeps the folder name as spelled in kBuilds, not as on the disk, so its program
    // reads "System64/ucc-bin-amd64" even where the folder on disk is system64.
    const QString system = QString::fromLatin1(row.systemFolder);
    const QString program =
        programOf(row, namesIn(gameFolder + QLatin1Char('/') + entryNamed(gameFolder, system)));
    if (!program.isEmpty())
      builds.push_back({system, QString::fromLatin1(row.what), system + QLatin1Char('/') + program});
  }
  return builds;
}

QString clientIniOf(const QString& localFolder) {
  // No local folder means no client ini.
  if (localFolder.isEmpty()) return {};
  const QString ini = QDir::homePath() + QStringLiteral("/.utpg/System/UnrealTournament.ini");
  if (!QFileInfo(ini).isFile()) return {};
  // Any Linux build qualifies; a folder holding only the Windows build gives none.
  for (const Build& build : buildsIn(localFolder))
    if (build.what.startsWith(QLatin1String("Linux"))) return ini;
  return {};
}

QString SearchIni::pathIn(const QString& gameFolder) const {
  return QDir::isAbsolutePath(file) ? file : gameFolder + QLatin1Char('/') + file;
}

SearchIni searchIniOf(const QString& gameFolder, const QString& givenIni) {
  // A given ini keeps the system folder of the folder's own build, which relative paths start
  // from, and becomes an absolute path.
  if (!givenIni.isEmpty()) {
    SearchIni own = searchIniOf(gameFolder);
    own.file = QFileInfo(givenIni).absoluteFilePath();
    return own;
  }
  const QString arm = QStringLiteral("arm64");
  const bool onArm = QSysInfo::currentCpuArchitecture() == arm;
  for (const Build& build : buildsIn(gameFolder)) {
    // The System rows come last in kBuilds, so the loop weighs only System64 and SystemARM64 and
    // stops at the first System build.
    if (build.systemFolder == QLatin1String("System")) break;
    // Only the build this machine runs is tried: on arm64, System64 is skipped and SystemARM64 is
    // used; anywhere else, SystemARM64 is skipped.
    if ((build.systemFolder == QLatin1String("SystemARM64")) != onArm) continue;
    const QString system = entryNamed(gameFolder, build.systemFolder);
    const QString ini =
        entryNamed(gameFolder + QLatin1Char('/') + system, QStringLiteral("UnrealTournament.ini"));
    // The build must have its ini too; otherwise the loop goes on and may fall back to System.
    if (QFileInfo(gameFolder + QLatin1Char('/') + system + QLatin1Char('/') + ini).isFile())
      return {system, system + QLatin1Char('/') + ini};
  }
  // The fallback is named as on the disk but is not checked: the file may not exist.
  const QString system = entryNamed(gameFolder, QStringLiteral("System"));
  return {system,
          system + QLatin1Char('/') +
              entryNamed(gameFolder + QLatin1Char('/') + system, QStringLiteral("UnrealTournament.ini"))};
}

std::optional<LibraryBuild> libraryBuildOf(const QByteArray& head, QString* why) {
  const auto say = [why](const QString& text) {
    if (why) *why = text;
    return std::nullopt;
  };
  // Fewer than kLibraryHeadSize (20) bytes, or no ELF magic at the start, is no Linux library.
  if (head.size() < kLibraryHeadSize || !head.startsWith("\x7f"
                                                         "ELF"))
    return say(QStringLiteral("not a Linux library"));
  // These are ELF header fields: the class at byte 4, the data encoding at byte 5, and the machine
  // at bytes 18 and 19 read low byte first. Bytes 183 and 0 give 183, the aarch64 row.
  const int elfClass = static_cast<uint8_t>(head[4]);
  const int byteOrder = static_cast<uint8_t>(head[5]);
  const int machine = static_cast<uint8_t>(head[18]) | (static_cast<uint8_t>(head[19]) << 8);
  // The ELF classes and machines of the game's Linux builds: x86-64, aarch64 and 32-bit x86.
  struct Row {
    int elfClass;
    int machine;
    const char* systemFolder;
    const char* what;
  };
  static const Row kRows[] = {{2, 62, "System64", "Linux x86-64"},
                              {2, 183, "SystemARM64", "Linux aarch64"},
                              {1, 3, "System", "Linux x86"}};
  // Only byte order 1 is matched against the rows; any other value is called big-endian in the
  // text below.
  if (byteOrder == 1)
    for (const Row& row : kRows)
      if (row.elfClass == elfClass && row.machine == machine)
        return LibraryBuild{QString::fromLatin1(row.systemFolder), QString::fromLatin1(row.what)};
  // The 64-bit label follows class 2 alone, so any other class value is called 32-bit.
  return say(QStringLiteral("a library for no build of the game (%1-bit, %2, machine %3)")
                 .arg(elfClass == 2 ? 64 : 32)
                 .arg(byteOrder == 1 ? QStringLiteral("little-endian") : QStringLiteral("big-endian"))
                 .arg(machine));
}

bool hasLinuxBuild(const QString& gameFolder, const QString& systemFolder) {
  for (const Build& build : buildsIn(gameFolder))
    if (build.systemFolder == systemFolder && build.what.startsWith(QLatin1String("Linux"))) return true;
  return false;
}

QString describe(const std::vector<Build>& builds) {
  QStringList parts;
  for (const Build& build : builds)
    parts << build.what + QStringLiteral(" (") + build.systemFolder + QLatin1Char(')');
  return parts.join(QStringLiteral(", "));
}

QString whyNotAGame(const QString& folder) {
  // The core packages are looked for in a folder spelled exactly System, with the file names
  // compared in lower case.
  if (!QFileInfo(folder).isDir()) return folder + QStringLiteral(": not a folder");
  QSet<QString> system;
  for (const QString& name : namesIn(folder + QStringLiteral("/System"))) system.insert(name.toLower());
  QStringList missing;
  for (const QString& core : RetailPackages::corePackages())
    if (!system.contains(core.toLower())) missing << core;
  if (!missing.isEmpty())
    return folder + QStringLiteral(": no ") + missing.join(QStringLiteral(", ")) +
           QStringLiteral(" in System");
  // Core packages without any program in a system folder are still no game a player runs.
  if (buildsIn(folder).empty()) return folder + QStringLiteral(": no build of the game (System64, System)");
  return {};
}

}  // namespace GameLayout
