#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "engine/install/install_transaction.h"
#include "engine/package/unreal_package.h"

// What the Unreal packages of one archive mean for one destination, read from their staged files
// before the archive gets its names: the packages each needs that neither the archive nor the
// destination holds (a map without its textures fails only when someone loads it), and whether a
// package would replace one of another GUID (players and servers holding the old one could no
// longer play together). Knows, for the rest of a run, which packages each destination holds.
class PackageGuard {
 public:
  struct Verdict {
    QStringList
        missingNeeds;       // "UTBrowser.u needs UBrowser, UWindow, found neither in the archive nor in DEST"
    QString versionChange;  // why the archive must be kept, or empty
    QString unreadable;     // a file that says it is a package but cannot be read: why it is kept
  };
  // A package file an archive brings, as read (or found unreadable, and why).
  struct ReadFile {
    QString relativePath;  // below the destination ("Maps/DM-Foo.unr")
    QString replacedPath;  // the file it replaces there, or empty
    std::optional<UnrealPackage> package;
    QString why;
  };
  // `root` is where the destination is read (its held folder), `shown` its path for the user.
  // The staged files are read here; judgeRead() takes files read already (a dry run's, from
  // their archive).
  Verdict judge(const std::vector<InstallTransaction::StagedFile>& files, const QString& root,
                const QString& shown);
  Verdict judgeRead(const std::vector<ReadFile>& files, const QString& root, const QString& shown);
  // The archive's files are in the destination now.
  void installed(const std::vector<InstallTransaction::StagedFile>& files, const QString& root);

  // The base names (case-folded) of the packages in a game folder's type folders.
  static QSet<QString> packagesIn(const QString& gameFolder);

 private:
  QSet<QString>& present(const QString& root);
  std::map<QString, QSet<QString>> present_;  // destination root -> package base names
};
