#pragma once

#include <QString>
#include <memory>

class ArchiveReader;

// The kinds of archive the program installs, known by the name's ending (letter case ignored).
enum class ArchiveKind { None, Zip, SevenZip, Rar, Umod };

ArchiveKind archiveKindOf(const QString& name);
// A reader for archives of that kind (none for None).
std::unique_ptr<ArchiveReader> readerFor(ArchiveKind kind);
