// Any bytes as an Unreal package: the reader either refuses them with a reason or gives a package
// whose needs, object imports and exports can be listed; it never reads or allocates past the bytes; and the
// bytes streamed by in pieces (as a dry run reads them) read the same.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "engine/package/unreal_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString why;
  const std::optional<UnrealPackage> package = UnrealPackageReader::fromBytes(bytes, &why);
  // Read as a dry run reads it, streamed by in pieces, it reads the same.
  StreamedPackage streamed(size);
  for (size_t at = 0; at < size; at += 4096)
    streamed.take(bytes.constData() + at, std::min<size_t>(4096, size - at));
  QString streamedWhy;
  const std::optional<UnrealPackage> read = streamed.finish(&streamedWhy);
  if (read.has_value() != package.has_value() || streamedWhy != why ||
      (read && (read->guid != package->guid || read->packageImports != package->packageImports ||
                read->exportKeys != package->exportKeys ||
                read->objectImports.size() != package->objectImports.size())))
    std::abort();
  if (!package) {
    if (why.isEmpty()) std::abort();
    return 0;
  }
  if (package->neededPackages(QStringLiteral("Fuzz")).size() > package->packageImports.size() ||
      package->packageImports.size() + static_cast<qsizetype>(package->objectImports.size()) >
          package->importCount ||
      package->nameCount > UnrealPackage::kMaxNames)
    std::abort();
  // From file version 68 on the GUID is in the header; before, a heritage table may hold none.
  if (package->version >= 68 && !package->guid) std::abort();
  return 0;
}
