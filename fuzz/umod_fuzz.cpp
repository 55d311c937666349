// Any bytes as a umod package, read as an install reads it (ArchiveReader's umod reader): listing
// and writing every file under a staged name either works or raises a numbered error, every listed
// name is a safe relative path, and nothing is ever written outside the destination.
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/archive/archive_formats.h"
#include "engine/archive/archive_reader.h"
#include "fuzz_folder.h"
#include "read_as_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder("umod");
  for (const ArchiveEntry& entry :
       readAsInstall(folder, ArchiveKind::Umod, QStringLiteral("input.umod"), data, size)) {
    if (entry.name.startsWith(QLatin1Char('/')) ||
        entry.name.split(QLatin1Char('/')).contains(QLatin1String("..")))
      std::abort();
  }
  return 0;
}
