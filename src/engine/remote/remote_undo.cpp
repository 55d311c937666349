#include "engine/remote/remote_undo.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QList>
#include <algorithm>
#include <optional>
#include <vector>

namespace RemoteUndo {
namespace {

constexpr uint32_t kLargestJournal = 64 << 20;

// One line of a journal: what the run did to PATH, and the file it left there.
struct Line {
  bool replaced = false;
  QString path;
  uint64_t size = 0;
  uint32_t modified = 0;
};

// A run's journal: its lines, and how far its commits are whole (each commit's lines are followed
// by "named" once all of them have their names).
struct Journal {
  QList<Line> lines;
  qsizetype namedLines = 0;  // the lines of whole commits
  uint64_t namedBytes = 0;   // where they end in the file
};

// The journal's lines; none when it cannot be read whole or a line is not the program's.
std::optional<Journal> readJournal(SftpSession& session, const QString& file, QString* why) {
  SftpSession::Status status;
  const std::optional<QByteArray> text = session.readWhole(file, kLargestJournal, &status);
  if (!text) {
    *why = file + QStringLiteral(": ") +
           (status.text == QLatin1String("too large") ? QStringLiteral("too large to be a journal")
                                                      : status.text);
    return std::nullopt;
  }
  Journal journal;
  QList<Line>& lines = journal.lines;
  uint64_t offset = 0;
  for (const QByteArray& raw : text->split('\n')) {
    offset += uint64_t(raw.size()) + 1;
    if (raw.isEmpty()) continue;
    if (raw == "named") {
      journal.namedLines = lines.size();
      journal.namedBytes = offset;
      continue;
    }
    const qsizetype blank = raw.indexOf(' '), tab = raw.lastIndexOf('\t');
    const QList<QByteArray> identity = raw.mid(tab + 1).split(' ');
    Line line;
    line.replaced = raw.startsWith("replaced ");
    line.path = QFile::decodeName(raw.mid(blank + 1, tab - blank - 1));
    bool sized = false, timed = false;
    if (identity.size() == 2) {
      line.size = identity[0].toULongLong(&sized);
      line.modified = identity[1].toUInt(&timed);
    }
    // A path that climbs, or a line of no known kind, is not this program's: nothing is undone.
    const bool known = line.replaced || raw.startsWith("added ");
    if (!known || blank < 0 || tab < blank || !sized || !timed || line.path.isEmpty() ||
        line.path.startsWith(QLatin1Char('/')) ||
        line.path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
      *why = file + QStringLiteral(": a line that is not Vorlund's: nothing undone");
      return std::nullopt;
    }
    lines << line;
  }
  return journal;
}

// Counts a line's file as taken back; the folder's own list of add-ons is no file of the game's.
void count(const Line& line, Outcome& outcome) {
  if (line.path.startsWith(QLatin1String("Vorlund-Backup/"))) return;
  ++(line.replaced ? outcome.restored : outcome.removed);
}

// Whether the file at `path` is still the one the run left.
bool stillTheRunsFile(SftpSession& session, const QString& path, const Line& line, QString* why) {
  SftpSession::Status status;
  const std::optional<SftpSession::Attributes> there = session.lstat(path, &status);
  if (!there) {
    *why = status.code == SftpSession::kNoSuchFile ? QStringLiteral("gone since") : status.text;
    return false;
  }
  if (!there->isRegularFile() || there->size != line.size || there->modified.value_or(0) != line.modified) {
    *why = QStringLiteral("changed since the run");
    return false;
  }
  return true;
}

// Puts the backup of `relative` back in its place, replacing the run's file.
SftpSession::Status putBack(SftpSession& session, const QString& backup, const QString& path) {
  if (session.offers(QStringLiteral("posix-rename@openssh.com"))) return session.rename(backup, path);
  // Plain SFTP rename refuses to replace: the run's file goes aside first, never deleted before
  // the backup has its place.
  const QString aside = backup + QStringLiteral(".undone");
  if (const SftpSession::Status moved = session.rename(path, aside); !moved.ok()) return moved;
  const SftpSession::Status back = session.rename(backup, path);
  if (!back.ok()) {
    session.rename(aside, path);
    return back;
  }
  return session.remove(aside);
}

// Removes the folders below `root` that the run's backup left empty, deepest first, then `root`.
void removeEmptyFolders(SftpSession& session, const QString& root) {
  SftpSession::Status status;
  if (const std::optional<QList<SftpSession::Entry>> entries = session.list(root, &status))
    for (const SftpSession::Entry& entry : *entries)
      if (entry.attributes.isDirectory()) removeEmptyFolders(session, root + QLatin1Char('/') + entry.name);
  session.removeFolder(root);
}

// Whether two paths hold files of the same size and time: the two names of one file, for a
// backup made as a second name.
bool sameFile(SftpSession& session, const QString& one, const QString& other) {
  SftpSession::Status status;
  const std::optional<SftpSession::Attributes> a = session.lstat(one, &status);
  const std::optional<SftpSession::Attributes> b = session.lstat(other, &status);
  return a && b && a->size == b->size && a->modified == b->modified && a->permissions == b->permissions;
}

// Takes back what the run did to one path. A commit cut before it reached the path left it as it
// was: an added file never named is simply not there, a replaced file moved aside but never
// replaced goes back to its free place, one still in place loses its second name in the backup.
// A path the run wrote twice has an earlier line: a commit cut before it named the later file left
// the earlier one there, which that earlier line then takes back.
void undoLine(SftpSession& session, const QString& path, const QString& backup, const Line& line,
              const Line* earlier, Outcome& outcome) {
  QString why;
  if (!stillTheRunsFile(session, path, line, &why)) {
    const bool gone = why == QLatin1String("gone since");
    if (!line.replaced && gone) return;
    QString notEarlier;
    if (earlier && !gone && stillTheRunsFile(session, path, *earlier, &notEarlier)) return;
    if (line.replaced && gone && session.rename(backup, path).ok()) {
      count(line, outcome);
      return;
    }
    if (line.replaced && !gone && sameFile(session, path, backup) && session.remove(backup).ok()) return;
    outcome.kept << line.path + QStringLiteral(": ") + why;
    return;
  }
  const SftpSession::Status undone = line.replaced ? putBack(session, backup, path) : session.remove(path);
  if (!undone.ok()) {
    outcome.kept << line.path + QStringLiteral(": ") + undone.text;
    return;
  }
  count(line, outcome);
}

// The newest run's folder in `folder`'s backups and its journal's lines; none (with `why` set
// when something could not be read) when there is no run.
std::optional<Journal> newestRun(SftpSession& session, const QString& folder, Outcome& outcome,
                                 QString* runFolder) {
  const QString backups = folder + QStringLiteral("/Vorlund-Backup");
  SftpSession::Status status;
  const std::optional<QList<SftpSession::Entry>> runs = session.list(backups, &status);
  if (!runs) {
    outcome.why =
        status.code == SftpSession::kNoSuchFile ? QString() : backups + QStringLiteral(": ") + status.text;
    return std::nullopt;
  }
  QStringList names;
  for (const SftpSession::Entry& entry : *runs)
    if (entry.attributes.isDirectory()) names << entry.name;
  if (names.isEmpty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  outcome.run = names.last();
  *runFolder = backups + QLatin1Char('/') + outcome.run;
  return readJournal(session, *runFolder + QStringLiteral("/journal.txt"), &outcome.why);
}

// Takes back lines `from` on of a run's journal, the newest first.
void undoLines(SftpSession& session, const QString& folder, const QString& runFolder,
               const QList<Line>& lines, qsizetype from, Outcome& outcome) {
  // Each line's earlier line for the same path, if any.
  std::vector<const Line*> earlier(size_t(lines.size()), nullptr);
  QHash<QString, const Line*> lastFor;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const Line*& last = lastFor[lines[i].path];
    earlier[size_t(i)] = last;
    last = &lines[i];
  }
  for (qsizetype i = lines.size() - 1; i >= from; --i) {
    const Line& line = lines[i];
    undoLine(session, folder + QLatin1Char('/') + line.path, runFolder + QLatin1Char('/') + line.path, line,
             earlier[size_t(i)], outcome);
  }
}

}  // namespace

Outcome newest(SftpSession& session, const QString& folder) {
  Outcome outcome;
  QString runFolder;
  if (const std::optional<Journal> journal = newestRun(session, folder, outcome, &runFolder))
    for (const Line& line : journal->lines) count(line, outcome);
  return outcome;
}

Outcome undoNewest(SftpSession& session, const QString& folder) {
  Outcome outcome;
  QString runFolder;
  const std::optional<Journal> journal = newestRun(session, folder, outcome, &runFolder);
  if (!journal) return outcome;
  undoLines(session, folder, runFolder, journal->lines, 0, outcome);
  if (!outcome.kept.isEmpty()) return outcome;
  session.remove(runFolder + QStringLiteral("/journal.txt"));
  removeEmptyFolders(session, runFolder);
  return outcome;
}

Outcome settleCutCommit(SftpSession& session, const QString& folder) {
  Outcome outcome;
  QString runFolder;
  const std::optional<Journal> journal = newestRun(session, folder, outcome, &runFolder);
  if (!journal || journal->namedLines == journal->lines.size()) return Outcome{};
  undoLines(session, folder, runFolder, journal->lines, journal->namedLines, outcome);
  if (!outcome.kept.isEmpty()) return outcome;
  // The journal ends with the run's whole commits; a run cut at its first keeps nothing.
  if (journal->namedBytes > 0) {
    session.truncate(runFolder + QStringLiteral("/journal.txt"), journal->namedBytes);
  } else {
    session.remove(runFolder + QStringLiteral("/journal.txt"));
    removeEmptyFolders(session, runFolder);
  }
  return outcome;
}

}  // namespace RemoteUndo
