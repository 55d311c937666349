#include "platform/open_with.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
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

// The desktop entry (such as "org.gnome.TextEditor.desktop") that opens files of `type`.
QString defaultProgramFor(const QString& xdgMime, const QString& type) {
  return queryOutput(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
}

// The command line of a desktop entry with `path` put in for its file field codes, as an
// argument vector; empty when the entry cannot be found or names no command.
QStringList commandOfDesktopEntry(const QString& entryName, const QString& path) {
  const QString entry =
      QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryName, QStandardPaths::LocateFile);
  if (entry.isEmpty()) return {};
  QFile file(entry);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QString exec;
  bool inMainGroup = false;
  while (!file.atEnd() && exec.isEmpty()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('[')))
      inMainGroup = line == QLatin1String("[Desktop Entry]");
    else if (inMainGroup && line.startsWith(QLatin1String("Exec=")))
      exec = line.mid(5);
  }
  QStringList command;
  for (const QString& word : QProcess::splitCommand(exec)) {
    if (word == QLatin1String("%f") || word == QLatin1String("%F") || word == QLatin1String("%u") ||
        word == QLatin1String("%U"))
      command << path;
    else if (!(word.size() == 2 && word.startsWith(QLatin1Char('%'))))
      command << QString(word).replace(QStringLiteral("%%"), QStringLiteral("%"));
  }
  return command;
}

// How the file is to be opened: through xdg-open, or (for a text type of its own that no program
// is associated with, such as a log) with the desktop's program for plain text.
struct Opener {
  bool known = false;
  QStringList command;  // empty: xdg-open
};

Opener openerFor(const QString& path) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {true, {}};  // cannot tell: let xdg-open decide
  const QString type = queryOutput(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), path});
  if (type.isEmpty()) return {};
  if (!defaultProgramFor(xdgMime, type).isEmpty()) return {true, {}};
  if (!type.startsWith(QLatin1String("text/"))) return {};
  const QString textProgram = defaultProgramFor(xdgMime, QStringLiteral("text/plain"));
  if (textProgram.isEmpty()) return {};
  const QStringList command = commandOfDesktopEntry(textProgram, path);
  if (command.isEmpty()) return {};
  return {true, command};
}
}  // namespace

int openWithDesktop(const QString& file, const QString& folder) {
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) return OpenResult::PathNotFound;
  const QString path = QDir::isAbsolutePath(file) ? file : QDir(folder).filePath(file);
  const QFileInfo info(path);
  if (file.isEmpty() || !info.exists()) return OpenResult::FileNotFound;
  if (::access(QFile::encodeName(path).constData(), R_OK) != 0) return OpenResult::AccessDenied;
  const Opener opener = openerFor(path);
  if (!opener.known) return OpenResult::NoAssociation;

  QStringList command = opener.command;
  if (command.isEmpty()) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) return OpenResult::OtherFailure;
    command = QStringList{xdgOpen, path};
  }
  const QString program = command.takeFirst();
  if (!QProcess::startDetached(program, command, folder.isEmpty() ? info.absolutePath() : folder))
    return OpenResult::OtherFailure;
  return OpenResult::Started;
}
