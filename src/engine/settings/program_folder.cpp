/*
 * The folder is the executable's directory unless setPath stored a non-empty override; calling
 * setPath with empty text restores the executable's directory.
 */
#include "engine/settings/program_folder.h"

#include <QCoreApplication>

namespace ProgramFolder {
namespace {
QString& overridden() {
  static QString folder;
  return folder;
}
}  // namespace

QString path() { return overridden().isEmpty() ? QCoreApplication::applicationDirPath() : overridden(); }
void setPath(const QString& folder) { overridden() = folder; }
}  // namespace ProgramFolder
