#include "platform/open_with.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
// Runs a short query tool and returns its trimmed output; empty on any failure.
QString queryOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    process.kill();
    return {};
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Whether the desktop knows a program for the file's type, as xdg-mime reports it.
bool hasAssociatedProgram(const QString& path) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return true;  // cannot tell: let xdg-open decide
  const QString type = queryOutput(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), path});
  if (type.isEmpty()) return false;
  return !queryOutput(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type}).isEmpty();
}
}  // namespace

int openWithDesktop(const QString& file, const QString& folder) {
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) return OpenResult::PathNotFound;
  const QString path = QDir::isAbsolutePath(file) ? file : QDir(folder).filePath(file);
  const QFileInfo info(path);
  if (file.isEmpty() || !info.exists()) return OpenResult::FileNotFound;
  if (::access(QFile::encodeName(path).constData(), R_OK) != 0) return OpenResult::AccessDenied;
  if (!hasAssociatedProgram(path)) return OpenResult::NoAssociation;

  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (xdgOpen.isEmpty()) return OpenResult::OtherFailure;
  if (!QProcess::startDetached(xdgOpen, {path}, folder.isEmpty() ? info.absolutePath() : folder))
    return OpenResult::OtherFailure;
  return OpenResult::Started;
}
