// Any bytes as a 7z and as a rar archive, read as the program reads them (ArchiveReader, with the
// RAR header walker that checks stored files' CRCs): listing and writing every entry under a
// staged name either works or raises a numbered error, and nothing is written outside the folder.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/archive_formats.h"
#include "engine/archive_reader.h"
#include "engine/numbered_error.h"
#include "fuzz_folder.h"

namespace {
void readAs(FuzzFolder& folder, ArchiveKind kind, const QString& name, const uint8_t* data, size_t size) {
  const QString archive = folder.writeInput(name, data, size);
  try {
    const std::unique_ptr<ArchiveReader> reader = readerFor(kind);
    reader->writeUnderPrivateNames(true);
    const std::vector<ArchiveEntry> entries = reader->list(archive);
    int n = 0;
    for (const ArchiveEntry& entry : entries)
      reader->extractAs(entry, folder.target(), QStringLiteral("staged-%1").arg(++n));
    reader->close();
  } catch (const NumberedError&) {
  }
  folder.checkAndClear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder sevenZip("7z"), rar("rar");
  readAs(sevenZip, ArchiveKind::SevenZip, QStringLiteral("input.7z"), data, size);
  readAs(rar, ArchiveKind::Rar, QStringLiteral("input.rar"), data, size);
  return 0;
}
