#pragma once

#include <QString>

// The one check of the names archives give their entries, for every kind of archive: a name is
// used below a game folder only when it cannot leave it, cannot forge a line of what the program
// prints or logs, and cannot touch the program's own files there.
namespace EntryNames {

// The bare file name of an entry path: the part after the last "/" or backslash.
QString bareName(const QString& entryPath);

// Whether a file name cannot be a game file's: control characters (a line break would also reach
// the statistics list and the history log) or more bytes than a file name may have.
bool isUnsafeFileName(const QString& name);
// Whether a name is one of the program's own in a game folder: its backups ("Vorlund-Backup", in
// any letter case) and its hidden staged and temporary files (".vorlund…").
bool isReservedName(const QString& name);
// Whether `path` ("Help/Docs/Guide.txt") can be used as a relative path below a game folder: no
// empty, "." or ".." part, no absolute path or drive, every part a safe name and none reserved.
bool isSafeRelativePath(const QString& path);
// `text` with every control character and line or paragraph separator written as an escape ("\n",
// "\x1b", "\x9b", "\u2028"), for printing a name.
QString escaped(const QString& text);
// The key two names are the same under on the game's home system, whose file names ignore letter
// case: one file for every name of one key.
QString sameFileKey(const QString& name);

}  // namespace EntryNames
