#pragma once

#include <QString>
#include <QStringList>

// Reaching a file below a game folder that others may write to (a path read from a journal or a
// record of ours): every level is opened relative to the one above without following a link, but
// for a type folder (the first level) that the user linked to another disk, which installs follow too.
namespace GameFolderWalk {

// Opens the level `name` below `parentFd`; `firstLevel` says whether `parentFd` is the game folder
// itself. -1 with errno set (ELOOP or ENOTDIR for a link) when it cannot. The caller closes it.
int openLevel(int parentFd, const QString& name, bool firstLevel);
// The folder that holds the last part of `parts` below `topFd`; `game` says whether `topFd` is the
// game folder (a linked type folder is entered) or a folder of the backups (no link is). -1 with
// errno set when it cannot. The caller closes it.
int openParentOf(int topFd, const QStringList& parts, bool game);

}  // namespace GameFolderWalk
