// Any bytes as an Unreal package: the reader either refuses them with a reason or gives a package
// whose needs can be listed; it never reads or allocates past the bytes.
#include <QByteArray>
#include <QString>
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
  if (!package) {
    if (why.isEmpty()) std::abort();
    return 0;
  }
  if (package->neededPackages(QStringLiteral("Fuzz")).size() > package->packageImports.size() ||
      package->packageImports.size() > package->importCount || package->nameCount > UnrealPackage::kMaxNames)
    std::abort();
  if (package->guid.has_value() != (package->version >= 68)) std::abort();
  return 0;
}
