#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "engine/remote/sftp_session.h"

// What the game folders' lists of add-ons say about single files: which files an add-on put where
// (and what they replaced, or what replaced them since), and which add-on put a given file there.
// Reads only.
namespace AddonFiles {

struct FileRow {
  QString folder;  // the game folder
  QString path;    // below it, as the list names it
  uint64_t size = 0;
  bool replaced = false;  // it replaced a file that was there
  QString replacedWhat;   // the add-on whose version it replaced; empty for a file no add-on put there
  QString replacedBy;     // the add-on that wrote the file after this one, if one did
};

struct AddonRows {
  QString name;
  QByteArray id;
  QStringList folders;  // the folders that list it
  std::vector<FileRow> files;
};

struct Listing {
  std::vector<AddonRows> addons;  // each add-on asked for that some folder lists
  QStringList problems;           // a folder not there, a list that cannot be read, a name no folder lists
};

// The files of each add-on `namesOrIds` names (its archive's name, its id or 8 or more of its first
// digits), folder by folder. Folders given as ssh:// addresses are read on their servers, reached
// with `servers`.
Listing filesOf(const QStringList& gameFolders, const QStringList& namesOrIds,
                const SftpSession::Options& servers = {});
// The files of every add-on the folders list, each add-on once, in one reading of each list.
Listing allFiles(const QStringList& gameFolders, const SftpSession::Options& servers = {});

enum class OwnerKind { Addon, GamesOwn, NotRecorded, NoGameFolder, Missing };

struct Owner {
  QString path;    // as asked
  QString folder;  // the game folder it lies in; empty when none
  QString relative;
  OwnerKind kind = OwnerKind::NotRecorded;
  QString addon;  // the add-on's name, for OwnerKind::Addon
  QByteArray id;
  bool changedSince = false;  // its size is no longer the one the add-on left
};

// Who put each of `paths` where it is. A path's game folder is the nearest folder above it that
// holds a list of add-ons or a System folder.
std::vector<Owner> ownersOf(const QStringList& paths, QStringList* problems);

// The words for an owner: the add-on's name, "the game's own", "not recorded", …
QString ownerText(const Owner& owner);

}  // namespace AddonFiles
