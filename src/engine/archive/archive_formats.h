#pragma once

#include <QString>
#include <memory>

class ArchiveReader;

// The kinds of archive the program installs, known by the name's ending (letter case ignored). A
// .uz (a package the game's compressor made) is read as an archive holding that package.
enum class ArchiveKind { None, Zip, SevenZip, Rar, Umod, Uz };

ArchiveKind archiveKindOf(const QString& name);
// A reader for archives of that kind (none for None).
std::unique_ptr<ArchiveReader> readerFor(ArchiveKind kind);
