#include "engine/package/package_search.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/package/game_layout.h"
#include "engine/package/unreal_package.h"

namespace {
// No real UnrealTournament.ini comes near this; a larger file is no ini of the game's.
constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024;

// The entry of `folder` named `name` in any letter case (the exact name first), or `name` when
// there is none.
QString nameOnDisk(const QString& folder, const QString& name) {
  if (QFileInfo::exists(folder + QLatin1Char('/') + name)) return name;
  const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  return name;
}

// `relative` below `root`, each of its folders as named on the disk in whatever letter case.
QString relativeOnDisk(const QString& root, const QString& relative) {
  QStringList parts;
  QString at = root;
  for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    parts << nameOnDisk(at, part);
    at += QLatin1Char('/') + parts.last();
  }
  return parts.join(QLatin1Char('/'));
}

// The Paths= values of the [Core.System] section, in their order.
QStringList pathsInIni(const QString& iniFile) {
  // A game folder on a share may hold anything by that name: a FIFO or a link to a device is not
  // waited on or read without end.
  const BoundedRead read = readBounded(iniFile, kMaxIniBytes);
  if (!read.bytes) return {};
  const QString text = QString::fromLatin1(*read.bytes);
  QStringList paths;
  bool inSection = false;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inSection = line.compare(QLatin1String("[Core.System]"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inSection || equals < 0) continue;
    if (line.left(equals).trimmed().compare(QLatin1String("Paths"), Qt::CaseInsensitive) != 0) continue;
    const QString value = line.mid(equals + 1).trimmed();
    if (!value.isEmpty()) paths << value;
  }
  return paths;
}

// A search path's file pattern ("*.utx"), letter case ignored.
QRegularExpression matcherOf(const QString& pattern) {
  return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                            QRegularExpression::CaseInsensitiveOption);
}
}  // namespace

const QStringList& PackageSearch::defaultPaths() {
  static const QStringList paths{QStringLiteral("../System/*.u"), QStringLiteral("../Maps/*.unr"),
                                 QStringLiteral("../Textures/*.utx"), QStringLiteral("../Sounds/*.uax"),
                                 QStringLiteral("../Music/*.umx")};
  return paths;
}

QString PackageSearch::keyOf(const QString& fileName) {
  return QFileInfo(fileName).completeBaseName().toCaseFolded();
}

std::vector<PackageSearch::Path> PackageSearch::pathsOf(const QString& gameFolder, const QString& givenIni) {
  // The ini of the build this machine runs, its relative paths from that build's folder.
  const GameLayout::SearchIni ini = GameLayout::searchIniOf(gameFolder, givenIni);
  const QString system = ini.systemFolder;
  QStringList listed = pathsInIni(ini.pathIn(gameFolder));
  listed += defaultPaths();
  std::vector<Path> paths;
  QSet<QString> seen;
  for (QString value : listed) {
    value.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A Windows drive is no folder here.
    if (value.size() >= 2 && value[1] == QLatin1Char(':')) continue;
    const qsizetype cut = value.lastIndexOf(QLatin1Char('/'));
    Path path;
    path.pattern = value.mid(cut + 1);
    const QString folder = cut < 0 ? QString() : value.left(cut);
    const QString inGame =
        QDir::cleanPath(folder.startsWith(QLatin1Char('/')) ? folder : system + QLatin1Char('/') + folder);
    if (QDir::isAbsolutePath(inGame))
      path.folder = inGame;
    else if (inGame == QLatin1String("..") || inGame.startsWith(QLatin1String("../")))
      path.folder =
          gameFolder + QLatin1Char('/') + inGame;  // not cleaned: the game folder may be a held descriptor
    else
      path.folder = relativeOnDisk(gameFolder, inGame == QLatin1String(".") ? QString() : inGame);
    if (path.pattern.isEmpty()) continue;
    const QString key = path.folder.toCaseFolded() + QLatin1Char('\n') + path.pattern.toCaseFolded();
    if (seen.contains(key)) continue;
    seen.insert(key);
    paths.push_back(path);
  }
  return paths;
}

PackageSearch::PackageSearch(const QString& gameFolder, const QString& givenIni)
    : gameFolder_(gameFolder), paths_(pathsOf(gameFolder, givenIni)) {
  QSet<QString> found;
  for (const Path& path : paths_) {
    const bool outside = QDir::isAbsolutePath(path.folder);
    const QString folder = outside ? path.folder : gameFolder_ + QLatin1Char('/') + path.folder;
    const QRegularExpression matcher = matcherOf(path.pattern);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
      if (!UnrealPackageReader::isPackageName(name) || !matcher.match(name).hasMatch()) continue;
      const QString file = folder + QLatin1Char('/') + name;
      if (found.contains(file)) continue;
      found.insert(file);
      const QString relative = outside                 ? file
                               : path.folder.isEmpty() ? name
                                                       : path.folder + QLatin1Char('/') + name;
      byName_[keyOf(name)].push_back(files_.size());
      files_.push_back({relative, file});
    }
  }
}

std::vector<const PackageSearch::Found*> PackageSearch::named(const QString& name) const {
  std::vector<const Found*> files;
  for (const size_t index : byName_.value(name.toCaseFolded())) files.push_back(&files_[index]);
  return files;
}

bool PackageSearch::isOnSearchPath(const QString& relativePath) const {
  const qsizetype cut = relativePath.lastIndexOf(QLatin1Char('/'));
  const QString folder = cut < 0 ? QString() : relativePath.left(cut);
  const QString name = relativePath.mid(cut + 1);
  for (const Path& path : paths_)
    if (path.folder.compare(folder, Qt::CaseInsensitive) == 0 &&
        matcherOf(path.pattern).match(name).hasMatch())
      return true;
  return false;
}
