// Any bytes as an archive: listing and extracting every entry either works or raises a numbered
// error, and nothing is ever written outside the extract folder.
#include <QLatin1Char>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/numbered_error.h"
#include "engine/unzip_component.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder("zip");
  const QString archive = folder.writeInput(QStringLiteral("input.zip"), data, size);
  const QString target = folder.target();
  try {
    UnzipComponent unzip;
    unzip.setArchivePath(archive);
    unzip.ReadDirectory();
    for (int32_t i = 0; i < unzip.EntryCount(); ++i) {
      const QString description = unzip.EntryDescription(i);
      if (!description.contains(QLatin1Char('|'))) std::abort();
    }
    unzip.setExtractFolder(target);
    unzip.AddMask(QStringLiteral("*"));
    unzip.Extract();
  } catch (const NumberedError&) {
  }
  folder.checkAndClear();
  return 0;
}
