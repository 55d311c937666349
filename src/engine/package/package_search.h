#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// How the game finds a package by its name in one game folder: through its search paths, a
// folder and a file pattern each ("../Textures/*.utx", relative to System). They are the paths
// the game folder's own System/UnrealTournament.ini lists under [Core.System] as Paths=, in its
// order, then the game's defaults it does not list. The ini is only read. A package lying where
// no search path looks for its ending (a .utx in Maps) is never loaded; and the game loads one
// package per name, whatever its ending: the first one its search finds.
class PackageSearch {
 public:
  struct Path {
    QString folder;   // below the game folder ("Textures"), as named on the disk; absolute outside it
    QString pattern;  // the file names it takes ("*.utx")
  };
  struct Found {
    QString relativePath;  // "Textures/Foo.utx" as named on the disk (absolute outside the game folder)
    QString path;          // the file
  };

  // Lists every search path's folder of `gameFolder` once; its paths read from `givenIni` when a
  // server there is started with that ini (ini=FILE), else from the ini the game reads there.
  explicit PackageSearch(const QString& gameFolder, const QString& givenIni = QString());

  // The search paths of a game folder, in the order the game searches them.
  static std::vector<Path> pathsOf(const QString& gameFolder, const QString& givenIni = QString());
  // The defaults, relative to System.
  static const QStringList& defaultPaths();
  // A package's name as it is looked up: its file's base name, letter case ignored.
  static QString keyOf(const QString& fileName);

  const std::vector<Path>& paths() const { return paths_; }
  // Every package file the game can find, in the order of its search.
  const std::vector<Found>& files() const { return files_; }
  // The files of package `name`, the one the game loads first; none when it finds none.
  std::vector<const Found*> named(const QString& name) const;
  // Whether some search path takes the file at `relativePath` below the game folder.
  bool isOnSearchPath(const QString& relativePath) const;

 private:
  QString gameFolder_;
  std::vector<Path> paths_;
  std::vector<Found> files_;
  QHash<QString, std::vector<size_t>> byName_;  // key -> indices into files_, in search order
};
