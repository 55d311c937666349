#pragma once

#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <cstdint>

// File operations that never leave a half-written file behind: a copy is written to a temporary
// name beside its target and renamed into place once complete and checked. Failures raise a
// NumberedError (75 for a refused access, 76 for a missing folder, 61 for a full disk, …).
namespace FileOperations {

// Copies `from` to `to`, replacing a file of that name. A durable copy is on the disk, file and
// folder entry both, when this returns: the original may then go.
void copyReplacing(const QString& from, const QString& to, bool durable = false);
// Copies `from` into `folder` as `name`, a name private to the caller (a staged name nobody else
// uses or looks at, which must not exist yet), and checks that `size` bytes arrived; a copy that
// fails is removed. The kernel copies where it can (copy_file_range, which may share the blocks);
// otherwise a read/write loop does. Raises a NumberedError.
void copyInto(const QString& from, const QString& folder, const QString& name, uint64_t size);
// The same for the regular file `relative` below `root`, reached from `root` without following a
// link at any step (a backup others could write to may hold a link planted to read a file from
// elsewhere); anything else is refused with a NumberedError.
void copyBelowInto(const QString& root, const QString& relative, const QString& folder, const QString& name);
// Moves `from` to `to`, replacing a file of that name: a rename on the same file system,
// otherwise a checked, durable copy followed by removing the original.
void moveReplacing(const QString& from, const QString& to);
// Whether two paths lie on one file system (a move between them is a rename).
bool sameFileSystem(const QString& a, const QString& b);
// Puts everything written to the file system that holds `folder` on the disk.
void syncFileSystem(const QString& folder);
// Whether the file at `path` is still the one `was` describes: same file, size, modification and
// change times (a write or a replacement changes one of them).
bool isUnchanged(const QString& path, const struct stat& was);
// Removes a file. A file without write permission for its owner counts as read-only (75).
void removeFile(const QString& path);
// Raises 75 when the file is read-only for the user (its removal must not go ahead).
void requireWritable(const QString& path);
// Makes `folder` when it is missing: only its last level, so that a game folder that has gone away
// is an error rather than something built again. Raises 76 (or the system's reason).
void ensureFolder(const QString& folder);
// Reads exactly `length` bytes at `offset`; false when the file ends first or cannot be read.
bool readAt(int fd, uint64_t offset, void* buffer, size_t length);
// Opens an archive for reading and returns its descriptor (the caller closes it). Only a regular
// file is an archive: a FIFO, device, socket or folder raises 321 without being waited on.
int openRegularFile(const QString& path);
// Whether two paths name the same folder: their canonical paths are equal.
bool sameFolder(const QString& a, const QString& b);
// The bytes free for us on a file system of `totalBlocks` blocks, `availableBlocks` of them free for
// an ordinary user. A file system that reports no size at all (some network and user-space mounts)
// is taken to have room; a real lack of room still fails the write with 61.
uint64_t freeSpaceFrom(uint64_t totalBlocks, uint64_t availableBlocks, uint64_t blockSize);
// The bytes free for us in the file system that holds `folder` (as much as is asked when unknown).
uint64_t freeSpaceIn(const QString& folder);

// Writes all of `length` bytes at `data` to `fd`: 0, or the errno of the write that failed
// (ENOSPC for one that wrote nothing).
int writeAll(int fd, const char* data, size_t length);

}  // namespace FileOperations
