/*
 * Finds the program's read-only data files, preferring the program's own folder over an install's
 * share folder.
 */
#include "platform/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace DataFiles {

QString locate(const QString& programFolder, const QString& name) {
  const QString beside = QDir(programFolder).filePath(name);
  if (QFileInfo::exists(beside)) return beside;
  // cleanPath folds the "..": a program in /usr/bin gives /usr/share/vorlund/name.
  const QString shared = QDir::cleanPath(programFolder + QStringLiteral("/../share/vorlund/") + name);
  if (QFileInfo::exists(shared)) return shared;
  return beside;
}

QString locate(const QString& name) { return locate(QCoreApplication::applicationDirPath(), name); }

}  // namespace DataFiles
