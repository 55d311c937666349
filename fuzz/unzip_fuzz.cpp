// Any bytes as a zip archive, read as an install reads it (ArchiveReader's zip reader on libzip
// and ISA-L): listing and writing every entry under a staged name either works or raises a
// numbered error, and nothing is ever written outside the destination.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/archive/archive_formats.h"
#include "fuzz_folder.h"
#include "read_as_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder("zip");
  readAsInstall(folder, ArchiveKind::Zip, QStringLiteral("input.zip"), data, size);
  return 0;
}
