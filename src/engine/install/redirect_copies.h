#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/install/package_guard.h"

class BackupJournal;
class DestinationFolder;

// The .uz copies of an archive's Unreal packages in a server's redirect folder: the web folder its
// clients download the packages they lack from. Whole or nothing, as an install into a game folder
// is: every copy is made under a staged name and decoded back against its package before any of
// them gets its name (DIR/<installed name>.uz); what they replace goes to the folder's backup, with
// the journal --undo reads. A copy of another letter case is replaced by the package's own name.
// A package the game does not send to clients (no AllowDownload flag, or
// ServerSideOnly), and one whose .uz would not be smaller (clients before patch 469 cannot load
// such a download), gets none, and a note says why.
class RedirectCopies {
 public:
  // `redirect` is held for the run; `journal` keeps what the copies replace (none in a run that
  // keeps no backups).
  RedirectCopies(const DestinationFolder& redirect, BackupJournal* journal);

  struct Copy {
    QString name;    // the .uz file's name
    QString target;  // its path, as the user knows the folder
    QString line;    // "dm-foo.unr.uz ----> DIR"
  };
  struct Outcome {
    bool whole = true;
    QString cause;            // why none was named
    std::vector<Copy> named;  // the copies, once all of them are named
    QStringList notes;        // the packages that get no copy, and why
  };
  // Copies the packages of one archive, read as installed below the game folder `root`.
  Outcome copy(const QString& root, const std::vector<PackageGuard::ReadFile>& packages);

  // Why the game would not send `package` to its clients, or nothing when it would.
  static QString whyNotDownloaded(const UnrealPackage& package);
  // Why `redirect` cannot be the redirect folder of `gameFolders`: it is one of them, or lies inside
  // or around one (its .uz copies would mix with the game's files, and the game folder's backups
  // and list with the copies'). Nothing when it can.
  static QString whyNotARedirect(const QString& redirect, const QStringList& gameFolders);
  // Why a web server could not serve the files of `folder` to everyone (others may not read it),
  // or nothing when it could.
  static QString whyNotServed(const QString& folder);

 private:
  const DestinationFolder& redirect_;
  BackupJournal* journal_;
};
