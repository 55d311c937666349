/*
 * Builds package files with a header, name table, import table and export table for the tests.
 * packageBytes writes a fixed package that imports each needed package plus MyLevel, while
 * ObjectTables, used by packageWithObjects, lets a test list its own imported and exported
 * objects. Both write six zero fields at offsets 12 to 32 and later patch them with put32At: name
 * count and offset at 12 and 16, export count and offset at 20 and 24, import count and offset at
 * 28 and 32. Each table's offset is patched just before its rows are appended.
 */
#include "support/package_builder.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "support/archive_builders.h"
#include "support/zip_builder.h"

namespace {
void put32(QByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// Overwrites four bytes in place; the bytes at `at` to `at`+3 must already exist.
void put32At(QByteArray& out, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace

QByteArray packageBytes(const QString& ownName, const QStringList& needs, uint8_t guidSeed, uint16_t version,
                        bool exportsLast) {
  // Name indices: Core 0, Package 1, MyLevel 2, the package's own name 3, then the needed packages
  // from 4.
  QStringList names{QStringLiteral("Core"), QStringLiteral("Package"), QStringLiteral("MyLevel"), ownName};
  names += needs;
  QByteArray out;
  put32(out, 0x9E2A83C1);
  out.append(static_cast<char>(version & 0xFF)).append(static_cast<char>(version >> 8));
  out.append('\0').append('\0');              // licensee
  put32(out, 0x0001);                         // AllowDownload
  for (int i = 0; i < 6; ++i) put32(out, 0);  // counts and offsets, filled in below
  // Writes seed, seed+1, up to seed+15, wrapping past 255 through the char cast.
  const auto guid = [&out, guidSeed] {
    for (int i = 0; i < 16; ++i) out.append(static_cast<char>(guidSeed + i));
  };
  // From version 68 a GUID and one generation (no exports, all names) follow at offset 36; older
  // versions write a heritage count of 2 here, with its offset at 40 patched once the table is
  // placed.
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
    // Only from version 64 do names carry a length prefix; older names are just NUL-terminated.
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
    // The single export row: class 0, super 0, outer 0, name 3 (the package's own), flags, and
    // serial size 0.
    put32At(out, 20, 1);
    put32At(out, 24, static_cast<uint32_t>(out.size()));
    out += compactIndex(0);
    out += compactIndex(0);
    put32(out, 0);
    out += compactIndex(3);
    put32(out, 0x00070004);
    out += compactIndex(0);
  };
  // exportsLast moves the export table after the imports; the header offsets are right either way.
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
  // The package's own name is the file name without extensions, so "Maps/DM-A.unr" gives "DM-A".
  writeFile(path, packageBytes(QFileInfo(path).completeBaseName(), needs, guidSeed, version));
}

namespace {
// The tables of a package being built: names by index, imports and exports as the game writes them.
class ObjectTables {
 public:
  int name(const QString& text) {
    // Repeated text returns its first index, so each name is stored once.
    if (const auto found = names_.constFind(text); found != names_.constEnd()) return *found;
    order_ << text;
    return names_[text] = static_cast<int>(order_.size()) - 1;
  }
  // The import at `path` ("Engine.Texture") of class `className`, its outers as packages; its
  // reference (below 0).
  int import(const QStringList& path, const QString& className) {
    const QString key = path.join(QLatin1Char('.'));
    if (const auto found = imports_.constFind(key); found != imports_.constEnd()) return *found;
    // Outer packages are imported first, so an outer always has a reference earlier than its inner
    // object.
    const int outer = path.size() > 1 ? import(path.mid(0, path.size() - 1), QStringLiteral("Package")) : 0;
    importRows_ +=
        compactIndex(name(className == QLatin1String("Package") || className == QLatin1String("Class")
                              ? QStringLiteral("Core")
                              : QStringLiteral("Engine")));
    importRows_ += compactIndex(name(className));
    put32(importRows_, static_cast<uint32_t>(outer));
    importRows_ += compactIndex(name(path.last()));
    ++importCount_;
    // References run -1, -2, -3 in creation order.
    return imports_[key] = -importCount_;
  }
  // The export at `path` of class `className`, its groups exported first; its reference (above 0).
  int exportAt(const QStringList& path, const QString& className) {
    const QString key = path.join(QLatin1Char('.'));
    if (const auto found = exports_.constFind(key); found != exports_.constEnd()) return *found;
    // exportAt({"Pkg","Tex"}, "Texture") makes imports Core -1, Core.Package -2, export Pkg 1,
    // then imports Engine -3, Engine.Texture -4, then export Tex 2 with outer 1.
    const int outer = path.size() > 1 ? exportAt(path.mid(0, path.size() - 1), QStringLiteral("Package")) : 0;
    const QString classPackage = QLatin1String(className == QLatin1String("Package") ? "Core" : "Engine");
    const int classRef = import(QStringList{classPackage, className}, QStringLiteral("Class"));
    exportRows_ += compactIndex(classRef);
    exportRows_ += compactIndex(0);
    put32(exportRows_, static_cast<uint32_t>(outer));
    exportRows_ += compactIndex(name(path.last()));
    put32(exportRows_, 0x00070004);
    exportRows_ += compactIndex(0);
    ++exportCount_;
    return exports_[key] = exportCount_;
  }

  QByteArray bytes(uint8_t guidSeed) const {
    QByteArray out;
    put32(out, 0x9E2A83C1);
    // The version is fixed at 69, so the GUID-and-generation form is always written.
    out.append(static_cast<char>(69)).append('\0').append('\0').append('\0');
    put32(out, 0x0001);
    for (int i = 0; i < 6; ++i) put32(out, 0);
    for (int i = 0; i < 16; ++i) out.append(static_cast<char>(guidSeed + i));
    put32(out, 1);
    // The generation holds the export count and name count.
    put32(out, static_cast<uint32_t>(exportCount_));
    put32(out, static_cast<uint32_t>(order_.size()));
    put32At(out, 12, static_cast<uint32_t>(order_.size()));
    put32At(out, 16, static_cast<uint32_t>(out.size()));
    for (const QString& text : order_) {
      const QByteArray latin = text.toLatin1();
      out += compactIndex(static_cast<int>(latin.size()) + 1);
      out += latin;
      out.append('\0');
      put32(out, 0x00070010);
    }
    put32At(out, 28, static_cast<uint32_t>(importCount_));
    put32At(out, 32, static_cast<uint32_t>(out.size()));
    out += importRows_;
    put32At(out, 20, static_cast<uint32_t>(exportCount_));
    put32At(out, 24, static_cast<uint32_t>(out.size()));
    out += exportRows_;
    return out;
  }

 private:
  QHash<QString, int> names_;
  QStringList order_;
  QHash<QString, int> imports_;
  QHash<QString, int> exports_;
  QByteArray importRows_;
  QByteArray exportRows_;
  int importCount_ = 0;
  int exportCount_ = 0;
};
}  // namespace

QByteArray packageWithObjects(const QString& ownName, const std::vector<PackageObject>& exports,
                              const std::vector<PackageObject>& imports, uint8_t guidSeed) {
  ObjectTables tables;
  // The package's own name is interned first, so it takes name index 0.
  tables.name(ownName);
  // Listed imports are made before any export, so they take the first negative references in the
  // order given, each after its outers.
  for (const PackageObject& object : imports)
    tables.import(object.path.split(QLatin1Char('.')), object.className);
  for (const PackageObject& object : exports)
    tables.exportAt(object.path.split(QLatin1Char('.')), object.className);
  return tables.bytes(guidSeed);
}
