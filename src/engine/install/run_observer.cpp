/*
 * Builds the fixed English lines the run's lists show, the same whichever observer prints them.
 */
#include "engine/install/run_observer.h"

#include <QFileInfo>
#include <QString>

namespace RunLines {
namespace {
// Archive arguments arrive as paths; the lines name only the file, so "/src/pack.zip" shows as
// "pack.zip".
QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }
}  // namespace

QString routed(const QString& entry, const QString& folder) {
  // Only the entry is lower-cased; the folder keeps its case, for example "DM-Foo.unr" and
  // "/ut/Maps" give "dm-foo.unr ----> /ut/Maps".
  return entry.toLower() + QStringLiteral(" ----> ") + folder;
}

QString notAnArchive(const QString& name) { return name + QStringLiteral(" is not a zip File"); }

QString notInstalled(const QString& archive, const QString& cause) {
  return fileNameOf(archive) + QStringLiteral(" could not be installed: ") + cause;
}

QString leftInSource(const QString& archive, const QString& cause) {
  return fileNameOf(archive) + QStringLiteral(" was left in the source folder: ") + cause;
}

QString changedDuringRun(const QString& archive) {
  return fileNameOf(archive) + QStringLiteral(" changed during the run; it stays in the source folder");
}

QString kept(const QString& archive, const QString& why) {
  return fileNameOf(archive) + QStringLiteral(" kept: ") + why;
}

QString waitingFor(const QString& folder, int seconds) {
  // `seconds` is shown as given; 15 reads "no answer for 15 s".
  return QStringLiteral("Waiting for the network folder %1 (no answer for %2 s)").arg(folder).arg(seconds);
}

QString skipped(const QString& name, const QString& why) { return name + QStringLiteral(" skipped: ") + why; }

}  // namespace RunLines
