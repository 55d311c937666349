/*
 * Keeps one temporary folder per process in a function-local static: path() creates it lazily, and
 * remove() deletes it and forgets it. extractTextFiles fills it with an archive's .txt entries.
 */
#include "engine/archive/readme_folder.h"

#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <Qt>
#include <cerrno>

#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_names.h"
#include "engine/numbered_error.h"

namespace ReadmeFolder {
namespace {
QString& folderPath() {
  static QString path;
  return path;
}
}  // namespace

QString path() {
  QString& path = folderPath();
  // A folder deleted from outside is made anew under a fresh name rather than at the old path.
  if (!path.isEmpty() && QDir(path).exists()) return path;
  // mkdtemp makes the folder with owner-only permissions under a fresh, unguessable name.
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vorlund-XXXXXX"));
  // mkdtemp rewrites the XXXXXX in the buffer itself, so afterwards pattern holds the created
  // path.
  if (!::mkdtemp(pattern.data())) throw errorFromErrno(errno, QDir::tempPath(), true);
  path = QFile::decodeName(pattern);
  return path;
}

void remove() {
  QString& path = folderPath();
  if (!path.isEmpty()) QDir(path).removeRecursively();
  path.clear();
}

QString extractTextFiles(ArchiveReader& reader, const QString& archive) {
  const QString folder = path();
  for (const ArchiveEntry& entry : reader.list(archive))
    if (!entry.symlink &&
        EntryNames::bareName(entry.name).endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
      reader.extract(entry, folder);
  // Closing releases the archive file once its text files are out.
  reader.close();
  return folder;
}

}  // namespace ReadmeFolder
