#include "support/package_builder.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "support/archive_builders.h"
#include "support/zip_builder.h"

namespace {
void put32(QByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put32At(QByteArray& out, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace

QByteArray packageBytes(const QString& ownName, const QStringList& needs, uint8_t guidSeed, uint16_t version,
                        bool exportsLast) {
  QStringList names{QStringLiteral("Core"), QStringLiteral("Package"), QStringLiteral("MyLevel"), ownName};
  names += needs;
  QByteArray out;
  put32(out, 0x9E2A83C1);
  out.append(static_cast<char>(version & 0xFF)).append(static_cast<char>(version >> 8));
  out.append('\0').append('\0');              // licensee
  put32(out, 0x0001);                         // AllowDownload
  for (int i = 0; i < 6; ++i) put32(out, 0);  // counts and offsets, filled in below
  const auto guid = [&out, guidSeed] {
    for (int i = 0; i < 16; ++i) out.append(static_cast<char>(guidSeed + i));
  };
  if (version >= 68) {
    guid();
    put32(out, 1);  // one generation
    put32(out, 0);
    put32(out, static_cast<uint32_t>(names.size()));
  } else {
    put32(out, 2);  // the heritage table: an ancestor, then the package's own GUID
    put32(out, 0);
  }
  put32At(out, 12, static_cast<uint32_t>(names.size()));
  put32At(out, 16, static_cast<uint32_t>(out.size()));
  for (const QString& name : names) {
    const QByteArray bytes = name.toLatin1();
    if (version >= 64) out += compactIndex(bytes.size() + 1);
    out += bytes;
    out.append('\0');
    put32(out, 0x00070010);  // object flags
  }
  if (version < 68) {
    put32At(out, 40, static_cast<uint32_t>(out.size()));
    out.append(QByteArray(16, '\x55'));
    guid();
  }
  // One export, the package's own (no bytes of its own).
  const auto exportTable = [&out] {
    put32At(out, 20, 1);
    put32At(out, 24, static_cast<uint32_t>(out.size()));
    out += compactIndex(0);
    out += compactIndex(0);
    put32(out, 0);
    out += compactIndex(3);
    put32(out, 0x00070004);
    out += compactIndex(0);
  };
  if (!exportsLast) exportTable();
  put32At(out, 28, static_cast<uint32_t>(needs.size() + 1));
  put32At(out, 32, static_cast<uint32_t>(out.size()));
  // Each needed package as an import of class Core.Package, and the map's own MyLevel.
  for (int i = 0; i <= needs.size(); ++i) {
    out += compactIndex(0);
    out += compactIndex(1);
    put32(out, 0);
    out += compactIndex(i < needs.size() ? 4 + i : 2);
  }
  if (exportsLast) exportTable();
  return out;
}

void writePackage(const QString& path, const QStringList& needs, uint8_t guidSeed, uint16_t version) {
  QDir().mkpath(QFileInfo(path).path());
  writeFile(path, packageBytes(QFileInfo(path).completeBaseName(), needs, guidSeed, version));
}
