#include "engine/install/game_folder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <QStringList>

QString whyNotAGameFolder(const QString& folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return folder + QStringLiteral(" does not exist");
  static const char* const kGameFolders[] = {"maps", "textures", "music", "sounds", "system"};
  const QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : folders)
    for (const char* game : kGameFolders)
      if (name.compare(QLatin1String(game), Qt::CaseInsensitive) == 0) return {};
  return folder + QStringLiteral(
                      " is not an Unreal Tournament folder: it holds no Maps, Textures, Music, Sounds "
                      "or System folder");
}
