/*
 * Recognizes an archive by the ending of its file name and makes a reader for its kind.
 * archiveKindOf scans kFormats for the first ending that matches, and readerFor turns the kind it
 * returns into a new reader that the caller owns.
 */
#include "engine/archive/archive_formats.h"

#include <QLatin1String>
#include <QString>
#include <memory>

#include "engine/archive/archive_reader.h"
#include "engine/archive/libarchive_reader.h"
#include "engine/archive/umod_reader.h"
#include "engine/archive/uz_reader.h"
#include "engine/archive/zip_reader.h"

namespace {
struct Format {
  const char* ending;
  ArchiveKind kind;
};
const Format kFormats[] = {
    {".zip", ArchiveKind::Zip},   {".7z", ArchiveKind::SevenZip}, {".rar", ArchiveKind::Rar},
    {".umod", ArchiveKind::Umod}, {".uz", ArchiveKind::Uz},
};
}  // namespace

ArchiveKind archiveKindOf(const QString& name) {
  for (const Format& format : kFormats)
    if (name.endsWith(QLatin1String(format.ending), Qt::CaseInsensitive)) return format.kind;
  return ArchiveKind::None;
}

std::unique_ptr<ArchiveReader> readerFor(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip:
      return std::make_unique<ZipReader>();
    case ArchiveKind::SevenZip:
    // 7z and rar archives share the one libarchive-based reader.
    case ArchiveKind::Rar:
      return std::make_unique<LibarchiveReader>();
    case ArchiveKind::Umod:
      return std::make_unique<UmodReader>();
    case ArchiveKind::Uz:
      return std::make_unique<UzReader>();
    case ArchiveKind::None:
      break;
  }
  // Reached for None and for any value outside the named kinds, giving no reader.
  return nullptr;
}
