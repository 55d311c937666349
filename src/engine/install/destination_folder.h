#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/install/folder_names.h"

// A game folder a run installs into, opened once when the run begins and used through that handle
// for the rest of it. Every file of the run is read and written below root(), which is the held
// folder itself, not its path: a path swapped for a symlink, or a share unmounted beneath it, can
// never turn a write towards another folder. Before an archive's files are named, whyMoved() asks
// whether the configured path still leads to the folder held.
class DestinationFolder {
 public:
  // What the folder is for: a game folder takes add-ons only when it holds the game's folders; a
  // redirect folder (a web server's folder of .uz files for the game's clients) is any folder.
  enum class Kind { GameFolder, Redirect };
  // Opens `path` (following a symlink the user configured, once); see whyNotUsable().
  explicit DestinationFolder(QString path, Kind kind = Kind::GameFolder);
  ~DestinationFolder();
  DestinationFolder(const DestinationFolder&) = delete;
  DestinationFolder& operator=(const DestinationFolder&) = delete;

  // The folder as configured: what the run shows and logs.
  const QString& path() const { return path_; }
  // Where the run reads and writes: the held folder ("/proc/self/fd/N"), or the path itself on a
  // system without /proc.
  const QString& root() const { return root_; }
  // Why the folder cannot take add-ons now (it could not be opened, it holds none of the game's
  // folders though it should, or its path leads elsewhere); empty when it can.
  QString whyNotUsable() const;
  // Why the configured path no longer leads to the folder held (same file system, same mount, same
  // folder); empty while it does.
  QString whyMoved() const;
  // Takes the folder's backups for this run, beside other installs, until the folder is let go:
  // an undo (which takes them alone) waits until then, and this waits for a running undo.
  // On a file system without locks nobody holds them.
  void shareBackups();
  // A folder the run made below this one (any thread may say so), and, once the run's work is
  // over, the removal of those left empty (the files meant for them never got their names).
  void noteMadeFolder(const QString& path) const;
  void removeMadeFoldersLeftEmpty() const;
  // `text` (a path, an error's description) with the held folder written as its configured path.
  QString shown(const QString& text) const;
  // The names in the folder's folders as the run knows them (any thread may use them).
  FolderNames& names() const { return names_; }

  // Lets this process hold `count` folders open beside its other files (a LAN host may list
  // thousands of network folders): the soft limit of open files is raised towards the hard one.
  static void makeRoomFor(size_t count);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;
  };
  static bool identityOf(int dirFd, const char* path, int flags, Identity& identity);

  QString path_;
  Kind kind_;
  QString root_;
  QString openError_;  // why the folder could not be opened
  int fd_ = -1;
  Identity identity_;
  bool backupsShared_ = false;
  mutable std::mutex madeMutex_;
  mutable QStringList madeFolders_;  // in the order they were made
  mutable FolderNames names_;
};
