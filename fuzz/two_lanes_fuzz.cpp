// Any bytes as a zip archive written on two lanes at once, each with a reader of its own, under
// private names (as an install stages its files): every entry is written or a numbered error is
// raised in its place, and nothing is written outside the folder.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_lanes.h"
#include "engine/archive/zip_reader.h"
#include "engine/numbered_error.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFolder folder("lanes");
  const QString archive = folder.writeInput(QStringLiteral("input.zip"), data, size);
  try {
    ZipReader first, second;
    std::vector<ArchiveEntry> entries;
    for (const ArchiveEntry& entry : first.list(archive))
      if (!entry.symlink && !EntryNames::bareName(entry.name).isEmpty()) entries.push_back(entry);
    second.list(archive);
    first.writeUnderPrivateNames(true);
    second.writeUnderPrivateNames(true);
    std::vector<QString> names(entries.size());
    EntryLanes::run(
        entries.size(), 2, [&](size_t job) { names[job] = QStringLiteral("staged-%1").arg(job); },
        [&](int lane, size_t job) {
          (lane == 0 ? first : second).extractAs(entries[job], folder.target(), names[job]);
        },
        [](size_t, bool) {});
  } catch (const NumberedError&) {
  }
  folder.checkAndClear();
  return 0;
}
