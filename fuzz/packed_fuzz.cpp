// Any bytes as a 7z and as a rar archive, read as an install reads them (ArchiveReader, with the
// RAR header walker that checks stored files' CRCs): listing and writing every entry under a
// staged name either works or raises a numbered error, and nothing is written outside the folder.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/archive/archive_formats.h"
#include "fuzz_folder.h"
#include "read_as_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder sevenZip("7z"), rar("rar");
  readAsInstall(sevenZip, ArchiveKind::SevenZip, QStringLiteral("input.7z"), data, size);
  readAsInstall(rar, ArchiveKind::Rar, QStringLiteral("input.rar"), data, size);
  return 0;
}
