// Any bytes as a umod package: listing and extracting every file either works or raises a
// numbered error, and nothing is ever written outside the extract folder.
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/archive_reader.h"
#include "engine/numbered_error.h"
#include "engine/umod_reader.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder("umod");
  const QString package = folder.writeInput(QStringLiteral("input.umod"), data, size);
  try {
    UmodReader reader;
    for (const ArchiveEntry& entry : reader.list(package)) {
      // A listed name is a safe relative path; the file goes in under its bare name.
      if (entry.name.startsWith(QLatin1Char('/')) ||
          entry.name.split(QLatin1Char('/')).contains(QLatin1String("..")))
        std::abort();
      reader.extract(entry, folder.target());
    }
  } catch (const NumberedError&) {
  }
  folder.checkAndClear();
  return 0;
}
