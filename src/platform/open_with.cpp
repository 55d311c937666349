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

// What a desktop entry says of how to start its program.
struct DesktopEntry {
  QString exec;           // the Exec line, with its field codes
  bool terminal = false;  // Terminal=true: the program runs in a terminal
};

DesktopEntry readDesktopEntry(const QString& entryName) {
  const QString entry =
      QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryName, QStandardPaths::LocateFile);
  if (entry.isEmpty()) return {};
  QFile file(entry);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  DesktopEntry read;
  bool inMainGroup = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('[')))
      inMainGroup = line == QLatin1String("[Desktop Entry]");
    else if (inMainGroup && line.startsWith(QLatin1String("Exec=")))
      read.exec = line.mid(5);
    else if (inMainGroup && line.startsWith(QLatin1String("Terminal=")))
      read.terminal = line.mid(9).trimmed() == QLatin1String("true");
  }
  return read;
}

// The command line of a desktop entry with `path` put in for its file field codes, as an
// argument vector; empty when the entry names no command.
QStringList commandOf(const DesktopEntry& entry, const QString& path) {
  QStringList command;
  for (const QString& word : QProcess::splitCommand(entry.exec)) {
    if (word == QLatin1String("%f") || word == QLatin1String("%F") || word == QLatin1String("%u") ||
        word == QLatin1String("%U"))
      command << path;
    else if (!(word.size() == 2 && word.startsWith(QLatin1Char('%'))))
      command << QString(word).replace(QStringLiteral("%%"), QStringLiteral("%"));
  }
  return command;
}

// How the file is to be opened: through xdg-open, or with a desktop entry's command of our own
// making: for a text type of its own that no program is associated with (such as a log), the
// program for plain text; for a program that runs in a terminal, that program in the terminal.
struct Opener {
  bool known = false;
  QStringList command;  // empty: xdg-open
  bool needsTerminal = false;
};

// The opener a desktop entry makes for `path`; `viaXdgOpen` when xdg-open may start it itself.
Opener openerOfEntry(const QString& entryName, const QString& path, bool viaXdgOpen) {
  const DesktopEntry entry = readDesktopEntry(entryName);
  // xdg-open without a desktop environment starts a terminal program without a terminal, where
  // it runs unseen: such a program is started in the terminal here.
  if (viaXdgOpen && !entry.terminal) return {true, {}, false};
  const QStringList command = commandOf(entry, path);
  if (command.isEmpty()) return {viaXdgOpen, {}, false};
  return {true, command, entry.terminal};
}

Opener openerFor(const QString& path) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {true, {}};  // cannot tell: let xdg-open decide
  const QString type = queryOutput(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), path});
  if (type.isEmpty()) return {};
  const QString program = defaultProgramFor(xdgMime, type);
  if (!program.isEmpty()) return openerOfEntry(program, path, true);
  if (!type.startsWith(QLatin1String("text/"))) return {};
  const QString textProgram = defaultProgramFor(xdgMime, QStringLiteral("text/plain"));
  if (textProgram.isEmpty()) return {};
  return openerOfEntry(textProgram, path, false);
}
}  // namespace

QString pathToOpen(const QString& file, const QString& folder) {
  return QDir::isAbsolutePath(file) ? file : QDir(folder).filePath(file);
}

int openWithDesktop(const QString& file, const QString& folder) {
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) return OpenResult::PathNotFound;
  const QString path = pathToOpen(file, folder);
  const QFileInfo info(path);
  if (file.isEmpty() || !info.exists()) return OpenResult::FileNotFound;
  if (::access(QFile::encodeName(path).constData(), R_OK) != 0) return OpenResult::AccessDenied;
  const Opener opener = openerFor(path);
  if (!opener.known) return OpenResult::NoAssociation;

  QStringList command = opener.command;
  if (opener.needsTerminal) {
    // Debian's name for the desktop's terminal; "-e" followed by the command is its common form.
    const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty()) return OpenResult::NeedsTerminal;
    command = QStringList{terminal, QStringLiteral("-e")} + command;
  }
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
