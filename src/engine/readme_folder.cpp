/*
 * Keeps one private temporary folder, made on first need and made again if it has vanished, into
 * which an archive's .txt files are extracted; remove() deletes it and forgets its path, so the
 * next path() call makes a new one.
 */
#include "engine/readme_folder.h"

#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>

#include "engine/numbered_error.h"
#include "engine/unzip_component.h"

namespace ReadmeFolder {
namespace {
QString& folderPath() {
  static QString path;
  return path;
}
}  // namespace

QString path() {
  QString& path = folderPath();
  if (!path.isEmpty() && QDir(path).exists()) return path;
  // mkdtemp makes the folder with owner-only permissions under a fresh, unguessable name.
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vorlund-XXXXXX"));
  // On failure this throws and the stored path stays as it was.
  if (!::mkdtemp(pattern.data())) throw errorFromErrno(errno, QDir::tempPath(), true);
  path = QFile::decodeName(pattern);
  return path;
}

void remove() {
  QString& path = folderPath();
  if (!path.isEmpty()) QDir(path).removeRecursively();
  path.clear();
}

QString extractTextFiles(UnzipComponent& unzip, const QString& archive) {
  const QString folder = path();
  unzip.setArchivePath(archive);
  unzip.setExtractFolder(folder);
  // Masks left from an earlier use of this unzip are cleared, so only .txt entries come out.
  unzip.ClearMasks();
  unzip.AddMask(QStringLiteral("*.txt"));
  unzip.Extract();
  return folder;
}

}  // namespace ReadmeFolder
