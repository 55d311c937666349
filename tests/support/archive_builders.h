#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Writers for the archive kinds other than zip, for the tests. Each writes real files that the
// program's readers take as their makers would have written them.

// A file of a umod package: its stored name (folders separated by "\"), bytes and flags (3 for the
// package's manifest).
struct UmodFile {
  QByteArray name;
  QByteArray data;
  uint32_t flags = 0;
};
// The bytes of a umod package: contents, directory, trailer.
QByteArray umodBytes(const std::vector<UmodFile>& files);
void writeUmod(const QString& path, const std::vector<UmodFile>& files);
// Unreal's compact index, as the directory stores counts and lengths.
QByteArray compactIndex(int64_t value);

// An entry of a 7z or rar archive; a symlink's data is its target.
struct PackedFile {
  QByteArray name;
  QByteArray data;
  bool symlink = false;
};
// A 7z archive, written by libarchive.
void write7z(const QString& path, const std::vector<PackedFile>& files);
// A rar archive (RAR 1.5–4.x layout, files stored uncompressed), written by hand: nothing free
// writes rar. Each stored file carries its CRC-32.
QByteArray rarBytes(const std::vector<PackedFile>& files);
void writeRar(const QString& path, const std::vector<PackedFile>& files);
