#pragma once

// Reads fuzz input as an archive the way an install does: the reader ArchiveReader picks for its
// kind lists it, and every listed entry is written under a private staged name into the scratch
// destination (the path the program runs, extractAs). It either works or raises a numbered error.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/archive/archive_formats.h"
#include "engine/archive/archive_reader.h"
#include "engine/numbered_error.h"
#include "fuzz_folder.h"

// The entries listed (none when the input was refused); the folder is checked and cleared after.
inline std::vector<ArchiveEntry> readAsInstall(FuzzFolder& folder, ArchiveKind kind, const QString& name,
                                               const uint8_t* data, size_t size) {
  const QString archive = folder.writeInput(name, data, size);
  std::vector<ArchiveEntry> entries;
  try {
    const std::unique_ptr<ArchiveReader> reader = readerFor(kind);
    reader->writeUnderPrivateNames(true);
    entries = reader->list(archive);
    int n = 0;
    for (const ArchiveEntry& entry : entries)
      reader->extractAs(entry, folder.target(), QStringLiteral("staged-%1").arg(++n));
    reader->close();
  } catch (const NumberedError&) {
  }
  folder.checkAndClear();
  return entries;
}
