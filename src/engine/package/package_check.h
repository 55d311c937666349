#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "engine/package/unreal_package.h"

// A read-only look at game folders, package by package (headers, names and imports only), with
// packages found as the game finds them (PackageSearch):
//   - a package whose needs its folder does not satisfy;
//   - two packages of one name (the game loads one), and files whose paths differ only in letter
//     case or Unicode composition;
//   - files with a package's ending that are not readable packages, and packages on no search path;
//   - with two folders or more (a client and its servers): packages whose GUID differs between
//     folders, and packages one folder has and another lacks.
// Each finding names its folder and package, in a stable order; errors are what stops a client and
// a server from playing together, the rest is information.
namespace PackageCheck {

enum class Kind {
  UnusableFolder,         // no game folder, or no package in it: nothing to check (the check fails)
  UnreadableFolder,       // a type folder that cannot be listed
  Damaged,                // a file with a package's ending that is no readable package
  Twins,                  // paths that differ only in letter case or composition
  UnmetNeed,              // a package needs one its folder does not hold
  ImportUnresolved,       // a package imports an object the package loaded under that name lacks
  OneName,                // two packages of one name: the game loads only one
  GuidDiffers,            // a package of another GUID in another folder
  GuidDiffersServerOnly,  // the same, for a package never sent to clients (information)
  LacksNeeded,            // a package another folder holds, needed by a package of this folder
  Lacks,                  // a package another folder holds, needed by nothing here (information)
  OffPath,                // a package where the game never looks for its ending (information)
  // A server's redirect folder (the .uz files its clients download):
  RedirectMissing,     // a package clients may download has no .uz there
  RedirectStale,       // its .uz holds another version (GUID) than the folder's package
  RedirectNotSmaller,  // its .uz is not smaller than the package: older clients cannot load it
  RedirectDamaged,     // a .uz that does not decode
  RedirectTwins,       // .uz names that differ only in letter case
  RedirectCase,        // a package's .uz is there only in another letter case than the package's name
  RedirectOrphan,      // a .uz of no package of the folders (information)
  // Localisation files (IntLint):
  IntEmpty,             // an .int that is empty or holds only a byte-order mark: the game stops at start
  IntObjectNoName,      // an Object= line with an empty Name: the list of mutators goes missing
  IntObjectUnresolved,  // an Object= line that names a package the game does not find
  IntIndentedKey,       // a key line that starts with blanks (information)
  IntLocalizedTwin,     // the same .int in System/ and SystemLocalized/ (information)
  // The ServerPackages= and ServerActors= lines of the ini the game reads (ServerLines):
  ServerLineMissing,     // a package the game does not find: the server stops at start
  ServerLineFileEnding,  // a ServerPackages entry written with its file ending
  ServerLineNoDownload,  // a ServerPackages entry clients cannot download
  ServerLineServerOnly,  // a ServerPackages entry flagged server-side only (information)
  ServerLineDuplicate,   // a ServerPackages entry named twice (information)
};

struct Finding {
  Kind kind;
  QString folder;  // the game folder it is about
  QString path;    // the package, below the game folder ("Maps/DM-Foo.unr"); empty when none
  QString detail;  // the rest, in words
  QString text;    // the whole line for a person
  QString other;   // Lacks: the folder that holds the package
};

struct Report {
  std::vector<Finding> findings;
  bool unusable() const;
  int errors() const;
  int notes() const;
  // One line per finding; the packages a folder lacks under one heading per other folder.
  QStringList textLines() const;
  // One row per finding: kind, folder, package path, detail.
  QList<QStringList> tsvRows() const;
  // The findings grouped by folder, each folder's errors first: a heading with the counts
  // ("/srv/ut: 2 error(s), 1 note(s)"), then "  error: …" and "  note: …" lines.
  QStringList groupedLines() const;
};

bool isError(Kind kind);
// The kind as the tab-separated lines name it ("unmet-need").
QString kindName(Kind kind);

// `progress` is told how many package files of all folders were read so far, of how many. With a
// `redirect` folder, its .uz files are checked against the packages of the folders too.
// `inis` names, by game folder, the ini a server there is started with, where not the game's own.
Report check(const QStringList& gameFolders, const std::function<void(int done, int total)>& progress = {},
             const QString& redirect = QString(), const QHash<QString, QString>& inis = {});
// Why a folder's entries cannot be listed ("/srv/ut/Maps cannot be read: Permission denied"), or
// nothing when they can.
QString whyUnreadable(const QString& folder);
// The package a .uz file holds, as far as its header tells (its name table aside: its GUID, flags,
// version); none, with why, when it cannot be read or does not decode.
std::optional<UnrealPackage> packageInUzFile(const QString& path, QString& why);
// The type folders of a game folder that packages live in, as they are named there.
QStringList typeFoldersIn(const QString& gameFolder);

}  // namespace PackageCheck
