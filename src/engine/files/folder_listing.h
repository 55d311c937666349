#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The order listings are sorted in: by name, letter case ignored first.
bool sortsBeforeByName(const QString& a, const QString& b);

// `folder` with a "/" at its end, added only when missing (so "/" stays "/").
QString withTrailingSlash(const QString& folder);

// A folder's visible entries as a run takes them: the regular files it can read, and what it
// passes over, with why (a symlink that leads nowhere, a FIFO, a socket, a device, a file it may
// not read). Folders and hidden entries are neither.
struct FolderListing {
  QStringList files;                                 // sorted by name ignoring letter case
  std::vector<std::pair<QString, QString>> skipped;  // name, why
};

// Raises 76 for a missing folder and 68 for a device that is gone.
FolderListing readFolderListing(const QString& folder);
// The names of a folder's visible regular files, sorted by name ignoring letter case, readable or
// not (the main window's file list shows them all; it is read every second, so it asks no more of
// each file than its directory entry tells).
QStringList readFolderFiles(const QString& folder);
// The names of every entry of a folder but its folders (and links to folders), hidden ones too, in
// the order the folder gives them; none when it cannot be read. Taken from the directory entries,
// so a folder of thousands of files is read fast enough to be read for each archive.
QStringList readNamesOtherThanFolders(const QString& folder);
