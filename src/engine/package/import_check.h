#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "engine/package/unreal_package.h"

// Whether the objects a package imports are there: the game loads a map or a mutator only when
// every object it takes from another package is an export of the package it loads under that
// name, at the same path and of the same class; otherwise "Failed import", and a server that
// loads it stops. An update of a texture package that no longer has one texture breaks every map
// that uses it, though each package is whole and every needed name is found.
namespace ImportCheck {

// What one package lacks of what the importer takes from it.
struct Unresolved {
  QString package;      // its name ("FooTex")
  QString file;         // the file the game loads under that name ("Textures/FooTex.utx")
  QStringList objects;  // "FooTex.Wall.Brick", in the importer's order
};

// The package the game loads under a name, and its file; none when it finds none or cannot read
// it (a missing or damaged package is said on its own).
struct Loaded {
  const UnrealPackage* package = nullptr;
  QString file;
};
using Lookup = std::function<Loaded(const QString& name)>;

// The imports of `importer` (whose own name is `ownName`) that the packages `loaded` gives do not
// export, by package in the order first met. The game's own packages are not judged: their native
// classes are in no table.
std::vector<Unresolved> unresolved(const UnrealPackage& importer, const QString& ownName,
                                   const Lookup& loaded);

// "imports FooTex.Wall.Brick, which FooTex.utx in /srv/ut does not export: the server would fail
// to load DM-Foo" (`where` may be empty; a long list is cut after a few objects).
QString describe(const Unresolved& missing, const QString& where, const QString& importerName);

}  // namespace ImportCheck
