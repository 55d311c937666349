#include "engine/backup_journal.h"

#include <stdio.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "engine/atomic_file.h"
#include "engine/numbered_error.h"

namespace {
const QString kJournal = QStringLiteral("journal.txt");
const QLatin1String kAdded("added ");
const QLatin1String kReplaced("replaced ");

// A journal sits in a folder others may write to (a server's share): a path in it is used only
// when it stays below the destination.
bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  const QStringList parts = path.split(QLatin1Char('/'));
  return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
    return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
  });
}

// The run folders of a destination, oldest first.
QStringList runsOf(const QString& destination) {
  QStringList runs = QDir(BackupJournal::backupFolderOf(destination))
                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return runs;
}
}  // namespace

BackupJournal::BackupJournal(QString destination, QString runName)
    : destination_(std::move(destination)), runName_(std::move(runName)) {}

QString BackupJournal::backupFolderOf(const QString& destination) {
  return destination + QStringLiteral("/Vorlund-Backup");
}

QString BackupJournal::runFolder() const { return backupFolderOf(destination_) + QLatin1Char('/') + runName_; }

QString BackupJournal::backupPathOf(const QString& path) const { return runFolder() + QLatin1Char('/') + path; }

void BackupJournal::record(std::vector<Step>& steps) {
  bool replaces = folderMade_;
  for (Step& step : steps) {
    const auto known = known_.constFind(step.path);
    if (known != known_.constEnd()) {
      step.change = Change::AlreadyOurs;
      continue;
    }
    known_.insert(step.path, step.change);
    lines_.emplace_back(step.path, step.change);
    if (step.change == Change::Replaced) {
      replaces = true;
      // The old file's folder in the backup, made now so that moving it there cannot fail for want of it.
      const QString folder = QFileInfo(backupPathOf(step.path)).path();
      if (!folderMade_) makeRunFolder();
      if (!QDir().mkpath(folder)) throw errorFromErrno(EACCES, folder, true);
    }
  }
  if (replaces) write();
}

void BackupJournal::forget(const std::vector<Step>& steps) {
  bool changed = false;
  for (const Step& step : steps) {
    if (step.change == Change::AlreadyOurs) continue;
    known_.remove(step.path);
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [&step](const auto& entry) { return entry.first == step.path; });
    if (line != lines_.end()) lines_.erase(line);
    changed = true;
  }
  if (changed && folderMade_) write();
}

void BackupJournal::makeRunFolder() {
  const QString backups = backupFolderOf(destination_);
  if (!QDir().mkpath(backups)) throw errorFromErrno(EACCES, backups, true);
  // Two runs within one second get folders of their own.
  const QString base = runName_;
  for (int suffix = 2; QFileInfo::exists(runFolder()); ++suffix)
    runName_ = base + QStringLiteral("-%1").arg(suffix);
  if (!QDir().mkdir(runFolder())) throw errorFromErrno(EACCES, runFolder(), true);
  folderMade_ = true;
  removeOldRuns();
}

void BackupJournal::removeOldRuns() const {
  const QStringList runs = runsOf(destination_);
  for (qsizetype i = 0; i + kRunsKept < runs.size(); ++i)
    QDir(backupFolderOf(destination_) + QLatin1Char('/') + runs[i]).removeRecursively();
}

void BackupJournal::write() {
  QByteArray text;
  for (const auto& [path, change] : lines_)
    text += (change == Change::Added ? QByteArray("added ") : QByteArray("replaced ")) + path.toUtf8() + '\n';
  const FolderHandle folder(runFolder());
  AtomicFile journal(folder);
  const QString target = runFolder() + QLatin1Char('/') + kJournal;
  journal.writeAll(text.constData(), static_cast<size_t>(text.size()), target);
  journal.flush(target);  // the journal must outlive a crash in the middle of the moves it lists
  journal.commit(kJournal);
  folder.flush();
}

bool BackupJournal::undoNewest(const QString& destination, Undone& undone) {
  const QStringList runs = runsOf(destination);
  if (runs.isEmpty()) return false;
  undone = {runs.last(), 0, 0};
  const QString folder = backupFolderOf(destination) + QLatin1Char('/') + runs.last();
  QFile journal(folder + QLatin1Char('/') + kJournal);
  QStringList lines;
  if (journal.open(QIODevice::ReadOnly))
    lines = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  journal.close();
  // Newest first; a path that is missing was never moved (the run was interrupted before it).
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    const bool added = line->startsWith(kAdded);
    if (!added && !line->startsWith(kReplaced)) continue;
    const QString path = line->mid(added ? kAdded.size() : kReplaced.size());
    if (!isSafeRelativePath(path)) continue;
    const QByteArray target = QFile::encodeName(destination + QLatin1Char('/') + path);
    if (added) {
      if (::unlink(target.constData()) == 0) ++undone.removed;
    } else if (::rename(QFile::encodeName(folder + QLatin1Char('/') + path).constData(), target.constData()) ==
               0) {
      ++undone.restored;
    }
  }
  QDir(folder).removeRecursively();
  QDir().rmdir(backupFolderOf(destination));  // only when no run is left in it
  return true;
}
