#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// A command on game folders (list, check, uninstall, adopt) where one of them lies on a network
// file system (NFS, SMB, sshfs and other FUSE mounts). A share whose server went silent holds any
// call into it in the kernel for as long as it stays silent, and no process ends while one of its
// threads waits there. So the command works in a child process (see WorkerProcess), while a watch
// asks each such folder's file system how it is (statfs, which every network file system asks its
// server) from threads of its own: a folder that leaves that question unanswered for the network
// timeout is given up in words, and the command ends at once with exit 1; what the command was
// writing is whole or not there, as after a kill.
namespace CommandWatch {

// The file-system type of the mount `path` lies on ("ext4", "nfs4", "fuse.sshfs"), read from the
// kernel's table of mounts without touching the folder itself.
QString fileSystemOf(const QString& path);
bool isNetworkFileSystem(const QString& type);

// Runs `command`, watched as above when any of `folders` is on a network file system.
int run(const QStringList& folders, std::chrono::milliseconds timeout, const std::function<int()>& command);

}  // namespace CommandWatch
