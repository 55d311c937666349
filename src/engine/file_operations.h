#pragma once

#include <QString>

// File operations that never leave a half-written file behind: a copy is written to a temporary
// name beside its target and renamed into place once complete and checked. Failures raise a
// NumberedError (75 for a refused access, 76 for a missing folder, 61 for a full disk, …).
namespace FileOperations {

// Copies `from` to `to`, replacing a file of that name.
void copyReplacing(const QString& from, const QString& to);
// Moves `from` to `to`, replacing a file of that name: a rename on the same file system,
// otherwise a checked copy followed by removing the original.
void moveReplacing(const QString& from, const QString& to);
// Removes a file. A file without write permission for its owner counts as read-only (75).
void removeFile(const QString& path);
// Raises 75 when the file is read-only for the user (its removal must not go ahead).
void requireWritable(const QString& path);
// Whether two paths name the same folder: their canonical paths are equal.
bool sameFolder(const QString& a, const QString& b);

}  // namespace FileOperations
