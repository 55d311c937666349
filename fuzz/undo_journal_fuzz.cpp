// Any bytes as the journal of a backup, undone as `vorlund-install --undo` does: undo either does
// what the journal says below the game folder or refuses, and never touches anything outside it.
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/install/backup_journal.h"

namespace {
// Creates the parent folders first, so the backup run and the outside folder exist before the undo
// runs; a file that cannot be opened aborts, since the setup must hold.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  out.write(bytes);
}

QByteArray read(const QString& path) {
  QFile in(path);
  // A file that cannot be opened reads as "(missing)", so a deleted outside file no longer
  // compares equal to "outside" and aborts.
  if (!in.open(QIODevice::ReadOnly)) return "(missing)";
  return in.readAll();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scratch root is made once per fuzzing run and reused by every input.
  static const QDir root = [] {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-undo-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return QDir(QString::fromLocal8Bit(folder));
  }();
  const QString game = root.filePath(QStringLiteral("game"));
  const QString outside = root.filePath(QStringLiteral("outside/keep.u"));
  const QString run = BackupJournal::backupFolderOf(game) + QStringLiteral("/2026-01-01_00-00-00");
  // Clearing the game folder keeps what one input's undo left from reaching the next.
  QDir(game).removeRecursively();
  write(outside, "outside");
  write(game + QStringLiteral("/System/Botpack.u"), "installed");
  write(run + QStringLiteral("/System/Botpack.u"), "original");
  write(run + QStringLiteral("/journal.txt"),
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

  BackupJournal::Undone undone;
  BackupJournal::undoNewest(game, undone);

  if (read(outside) != "outside") std::abort();
  // entryList sorts by name by default, so the root must hold exactly game then outside; anything
  // else the undo created there aborts.
  if (root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
      QStringList({QStringLiteral("game"), QStringLiteral("outside")}))
    std::abort();
  QDirIterator it(game, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    // Each entry below the game folder must be a plain file or folder, never a link or special
    // file.
    if (info.isSymLink() || (!info.isFile() && !info.isDir())) std::abort();
  }
  return 0;
}
