#include "engine/package/package_check.h"

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/package/unreal_package.h"

namespace PackageCheck {
namespace {

struct PackageFile {
  QString relativePath;  // "System/Engine.u", as named in its folder
  std::optional<UnrealPackage> package;
  QString why;  // when it is no readable package
};

// A game folder's package files, by their path below it in lower case (type folders and names
// compare without regard to letter case across folders).
struct GameFolder {
  QString path;
  QMap<QString, PackageFile> files;
  QSet<QString> baseNames;  // case-folded
  QStringList findings;
};

GameFolder look(const QString& path) {
  GameFolder folder;
  folder.path = path;
  for (const QString& type : typeFoldersIn(path)) {
    // A folder that cannot be read would hide every package in it: that is a finding of its own.
    if (const QString why = whyUnreadable(path + QLatin1Char('/') + type); !why.isEmpty()) {
      folder.findings << why;
      continue;
    }
    const QStringList names =
        QDir(path + QLatin1Char('/') + type).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QHash<QString, QString> byKey;
    for (const QString& name : names) {
      const QString key = EntryNames::sameFileKey(name);
      if (const auto twin = byKey.constFind(key); twin != byKey.constEnd())
        folder.findings << path + QLatin1Char('/') + type + QStringLiteral(": ") + *twin +
                               QStringLiteral(" and ") + name +
                               QStringLiteral(" differ only in letter case or composition");
      else
        byKey.insert(key, name);
      if (!UnrealPackageReader::isPackageName(name)) continue;
      PackageFile file{type + QLatin1Char('/') + name, std::nullopt, {}};
      file.package = UnrealPackageReader::read(path + QLatin1Char('/') + file.relativePath, &file.why);
      if (!file.package)
        folder.findings << path + QLatin1Char('/') + file.relativePath +
                               QStringLiteral(" is not a readable package (") + file.why + QLatin1Char(')');
      folder.baseNames.insert(QFileInfo(name).completeBaseName().toCaseFolded());
      folder.files.insert(file.relativePath.toLower(), file);
    }
  }
  for (const PackageFile& file : std::as_const(folder.files)) {
    if (!file.package) continue;
    QStringList missing;
    for (const QString& needed :
         file.package->neededPackages(QFileInfo(file.relativePath).completeBaseName()))
      if (!folder.baseNames.contains(needed.toCaseFolded())) missing << needed;
    if (!missing.isEmpty())
      folder.findings << path + QLatin1Char('/') + file.relativePath + QStringLiteral(" needs ") +
                             missing.join(QStringLiteral(", ")) + QStringLiteral(", found nowhere in ") +
                             path;
  }
  return folder;
}

// Packages that differ between folders, or that one holds and another lacks.
QStringList compare(const std::vector<GameFolder>& folders) {
  QStringList findings;
  QMap<QString, QString> paths;  // lower-case path -> the path as first found
  for (const GameFolder& folder : folders)
    for (const PackageFile& file : folder.files) paths.insert(file.relativePath.toLower(), file.relativePath);
  for (auto path = paths.cbegin(); path != paths.cend(); ++path) {
    const GameFolder* first = nullptr;
    for (const GameFolder& folder : folders) {
      const auto file = folder.files.constFind(path.key());
      if (file == folder.files.constEnd()) {
        const GameFolder* holder = nullptr;
        for (const GameFolder& other : folders)
          if (other.files.contains(path.key())) holder = holder ? holder : &other;
        findings << path.value() + QStringLiteral(" is in ") + holder->path + QStringLiteral(" but not in ") +
                        folder.path;
        continue;
      }
      if (!file->package || !file->package->guid) continue;
      if (!first) {
        first = &folder;
        continue;
      }
      const PackageFile& was = first->files[path.key()];
      if (was.package->guid != file->package->guid)
        findings << path.value() + QStringLiteral(" differs between ") + first->path +
                        QStringLiteral(" (GUID ") + was.package->guidText() + QStringLiteral(") and ") +
                        folder.path + QStringLiteral(" (GUID ") + file->package->guidText() +
                        QLatin1Char(')');
    }
  }
  return findings;
}
}  // namespace

QStringList findings(const QStringList& gameFolders) {
  std::vector<GameFolder> folders;
  QStringList found;
  for (const QString& path : gameFolders) {
    folders.push_back(look(QDir::cleanPath(path)));
    found += folders.back().findings;
  }
  if (folders.size() >= 2) found += compare(folders);
  return found;
}

QString whyUnreadable(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir) {
    ::closedir(dir);
    return {};
  }
  return folder + QStringLiteral(" cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
}

QStringList typeFoldersIn(const QString& gameFolder) {
  static const char* const kTypeFolders[] = {"maps", "textures", "music", "sounds", "system"};
  QStringList folders;
  for (const QString& name : QDir(gameFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const char* type : kTypeFolders)
      if (name.compare(QLatin1String(type), Qt::CaseInsensitive) == 0) folders << name;
  return folders;
}

}  // namespace PackageCheck
