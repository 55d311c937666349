#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "engine/package/server_packages_edit.h"

class BackupJournal;
class FolderLedger;

// Writes the ServerPackages= lines a server's add-ons need into the ini the game reads there, as
// one step of the run that installed them: the old ini is kept in the run's backup and listed in
// its journal (so --undo puts it back), the ledger records which add-on put each line there (so
// its uninstall takes the line out again), and the new ini takes the old one's place under its
// name in one rename, every byte of the lines not changed as it was.
namespace ServerIniWrite {

// A package the server's clients download, and the add-on that brought it.
struct Wanted {
  QString package;  // "InstaGibPlus_v11"
  QByteArray addonId;
};

struct Written {
  std::vector<ServerPackagesEdit::Change> changes;  // as made (none when the ini lists them all)
  QString failed;  // why nothing was written ("no such file"); empty when fine
};

// Plans the lines `wanted` needs in `ini` (below `gameFolder`) and writes them. `journal` and
// `ledger` are the run's for that folder (no ledger: the lines are written but not recorded).
Written write(const QString& gameFolder, const QString& ini, const std::vector<Wanted>& wanted,
              BackupJournal& journal, FolderLedger* ledger);

// The ini's bytes, read for an edit: none, with why, when it is missing, no regular file (a
// symlink is not followed: its target is the admin's to edit) or too large.
struct IniBytes {
  QByteArray bytes;
  QString why;
};
IniBytes readIni(const QString& gameFolder, const QString& ini);

// Called after each step of a write into the ini (1: the ini kept in the backup, 2: the new one
// named), for tests that end the process there as a kill would. None by default.
void setAfterStep(std::function<void(int)> hook);

// Writes `bytes` under a private name beside the ini at `path`, with its permissions, and puts them
// on the disk: the new version, to take the ini's name in a rename. Returns its path; raises a
// NumberedError (leaving nothing) when it cannot.
QString stageBeside(const QString& path, const QByteArray& bytes);

}  // namespace ServerIniWrite
