#pragma once

#include <QByteArray>
#include <QString>

// Walking and removing a folder tree that others may have written to (a backup kept in a shared
// game folder), without ever following a symlink out of it: every level is opened relative to the
// one above with O_NOFOLLOW.
namespace FolderTree {

// Opens a folder below `parentFd` (or AT_FDCWD) without following a symlink; -1 with errno set
// (ELOOP or ENOTDIR for a symlink) when it cannot. The caller closes it.
int openFolder(int parentFd, const QByteArray& name);
// The first entry below the folder `fd` (`shown` names it) that is neither a regular file nor a
// folder (a symlink, device, FIFO or socket), or a tree deeper than `maxDepth`; empty when there
// is none. Such a tree is not to be used.
QString firstUnsafeEntry(int fd, const QString& shown, int maxDepth = 16);
// Removes `name` below `parentFd` with everything in it; a symlink inside is removed, never
// followed. False when something stayed.
bool remove(int parentFd, const QByteArray& name);

// Whether a path read from a file others may write to (a journal, a ledger on a share) stays below
// the folder it is relative to: not absolute, no empty, "." or ".." part, and no NUL (which would
// end the name the system sees early: "..\0x" is ".." to it).
bool staysBelow(const QString& path);

}  // namespace FolderTree
