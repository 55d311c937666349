/*
 * Gives the words for a folder that cannot be used. whyUnreachable maps an errno to a message
 * naming the folder, in groups: a missing path, a dropped connection, an input/output error, a
 * stale handle, a server that does not answer, and the system's own text for any other error.
 * whyNotAGameFolder stats the folder and hands a failure to that mapping. It then accepts the
 * folder when any of its direct subfolders bears one of five names in any letter case, and an
 * empty string means the folder is usable.
 */
#include "engine/install/game_folder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>

QString whyUnreachable(const QString& folder, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return folder + QStringLiteral(" does not exist");
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
      return folder + QStringLiteral(" cannot be reached: the connection to its server dropped (") +
             QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char(')');
    case EIO:
      return folder + QStringLiteral(" cannot be read: its disk or share reports an input/output error");
    case ESTALE:
      return folder + QStringLiteral(" cannot be reached: its share was exported again (stale file handle)");
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return folder + QStringLiteral(" cannot be reached: its server does not answer (") +
             QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char(')');
    default:
      return folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
  }
}

QString whyNotAGameFolder(const QString& folder) {
  struct stat info {};
  // stat follows links, so a folder reached through one is judged by its target; errno is read
  // right after the failed call, before anything can change it.
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return whyUnreachable(folder, errno);
  if (!S_ISDIR(info.st_mode)) return folder + QStringLiteral(" does not exist");
  static const char* const kGameFolders[] = {"maps", "textures", "music", "sounds", "system"};
  const QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : folders)
    for (const char* game : kGameFolders)
      if (name.compare(QLatin1String(game), Qt::CaseInsensitive) == 0) return {};
  return folder + QStringLiteral(
                      " is not an Unreal Tournament folder: it holds no Maps, Textures, Music, Sounds "
                      "or System folder");
}
