#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Unreal packages for the tests, written from the public description of the format: a header, a
// GUID (file version 68 and later), a name table and an import table; no exports.

// A package named `ownName` that imports each package of `needs`, with a GUID made of `guidSeed`,
// in file version `version` (61 to 69; names are NUL-terminated below 64).
QByteArray packageBytes(const QString& ownName, const QStringList& needs, uint8_t guidSeed,
                        uint16_t version = 69);
// Writes one, named after its file, making its folder when missing.
void writePackage(const QString& path, const QStringList& needs, uint8_t guidSeed, uint16_t version = 69);
