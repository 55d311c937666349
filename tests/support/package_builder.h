#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Unreal packages for the tests, written from the public description of the format: a header, a
// GUID (from file version 68 on; before, a heritage table whose last entry is the GUID), a name
// table, an import table and one export with no bytes of its own.

// A package named `ownName` that imports each package of `needs`, with a GUID made of `guidSeed`,
// in file version `version` (61 to 69; names are NUL-terminated below 64). The import table is
// the file's last, or the export table when `exportsLast` (as the game writes them).
QByteArray packageBytes(const QString& ownName, const QStringList& needs, uint8_t guidSeed,
                        uint16_t version = 69, bool exportsLast = false);
// Writes one, named after its file, making its folder when missing.
void writePackage(const QString& path, const QStringList& needs, uint8_t guidSeed, uint16_t version = 69);

// An object of a package by its path below it (groups first) and its class: {"Wall.Brick", "Texture"}.
struct PackageObject {
  QString path;
  QString className;
};
// A package of file version 69 named `ownName` that exports `exports` (each group on their paths
// too, as an object of class Package) and takes `imports` from other packages, written with the
// package's name first ({"FooTex.Wall.Brick", "Texture"}).
QByteArray packageWithObjects(const QString& ownName, const std::vector<PackageObject>& exports,
                              const std::vector<PackageObject>& imports, uint8_t guidSeed);
