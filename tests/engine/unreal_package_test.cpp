// The Unreal package reader: header, GUID, names and imports of every file version of the game's
// generation, and a clear "no" for anything that is not a whole package.

#include "engine/package/unreal_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "support/package_builder.h"
#include "support/qt_printers.h"

namespace {

TEST(UnrealPackageTest, EveryFileVersionGivesItsNeedsAndItsGuid) {
  for (uint16_t version = 61; version <= 69; ++version) {
    const QByteArray bytes =
        packageBytes(QStringLiteral("DM-Test"), {"UnrealShare", "Botpack", "botpack"}, 7, version);
    QString why;
    const std::optional<UnrealPackage> package = UnrealPackageReader::fromBytes(bytes, &why);
    ASSERT_TRUE(package.has_value()) << version << ": " << why.toStdString();
    EXPECT_EQ(package->version, version);
    EXPECT_EQ(package->flags & UnrealPackage::kAllowDownload, UnrealPackage::kAllowDownload);
    // Its own name and MyLevel are no needs; a need named twice is one.
    EXPECT_EQ(package->neededPackages(QStringLiteral("dm-test")), (QStringList{"Botpack", "UnrealShare"}))
        << version;
    // Before version 68 the GUID is the heritage table's last entry, not its first.
    ASSERT_TRUE(package->guid.has_value()) << version;
    EXPECT_EQ((*package->guid)[0], 7) << version;
  }
  const auto guidOf = [](uint8_t seed, uint16_t version = 69) {
    return UnrealPackageReader::fromBytes(packageBytes("P", {}, seed, version))->guidText();
  };
  EXPECT_EQ(guidOf(1), guidOf(1));
  EXPECT_NE(guidOf(1), guidOf(2));
  EXPECT_NE(guidOf(1, 63), guidOf(2, 63));
  EXPECT_EQ(guidOf(1, 63), guidOf(1));
  EXPECT_EQ(guidOf(0).size(), 32);
}

// Damaged and hostile files are refused with a reason, without reading or allocating past them.
TEST(UnrealPackageTest, DamagedFilesAreRefusedWithAReason) {
  const QByteArray good = packageBytes(QStringLiteral("P"), {"Engine"}, 3);
  const auto with = [&good](int at, QByteArray bytes) {
    QByteArray changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  struct Case {
    const char* label;
    QByteArray bytes;
    const char* why;
  };
  const Case cases[] = {
      {"no tag", with(0, QByteArray("\x00\x00\x00\x00", 4)), "not a package"},
      {"a header cut short", good.left(20), "not a package"},
      {"empty", QByteArray(), "not a package"},
      {"a huge name count", with(12, QByteArray("\xff\xff\xff\x0f", 4)), "a name table larger than the file"},
      {"a negative import count", with(28, QByteArray("\xff\xff\xff\xff", 4)), "a negative count or offset"},
      {"a name table past the end", with(16, QByteArray("\x00\x00\x10\x00", 4)),
       "a name table larger than the file"},
      {"cut inside the import table", good.left(good.size() - 3), "an import table larger than the file"},
      {"a compact index of six bytes", with(good.size() - 7, QByteArray("\x40\xff\xff\xff\xff\x01", 6)),
       "a compact index longer than 5 bytes"},
      {"a name index outside the table", with(good.size() - 1, QByteArray("\x3f", 1)),
       "a name index outside the name table"},
      {"a negative name index", with(good.size() - 1, QByteArray("\x81", 1)),
       "a name index outside the name table"},
  };
  // As the game writes them, with the export table last: a download cut short loses it first.
  const QByteArray exportsLast = packageBytes(QStringLiteral("DM-Cut"), {"Engine"}, 3, 69, true);
  ASSERT_TRUE(UnrealPackageReader::fromBytes(exportsLast).has_value());
  QByteArray objectPastTheEnd = exportsLast;
  objectPastTheEnd.chop(1);
  objectPastTheEnd += QByteArray("\x3f\x40\x10", 3);  // 63 bytes at offset 1024
  const QByteArray old = packageBytes(QStringLiteral("P"), {}, 3, 63);
  const Case more[] = {
      {"cut inside the export table", exportsLast.left(exportsLast.size() - 1),
       "an export table larger than the file"},
      {"an object past the end", objectPastTheEnd, "an object runs past the end of the file"},
      {"a heritage table past the end", old.left(36) + QByteArray("\x00\x00\x00\x10", 4) + old.mid(40),
       "a heritage table larger than the file"},
  };
  for (const Case& c : more) {
    QString why;
    EXPECT_FALSE(UnrealPackageReader::fromBytes(c.bytes, &why).has_value()) << c.label;
    EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.label;
  }
  for (const Case& c : cases) {
    QString why;
    EXPECT_FALSE(UnrealPackageReader::fromBytes(c.bytes, &why).has_value()) << c.label;
    EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.label;
  }
}

}  // namespace

namespace {

void put32At(QByteArray& bytes, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A real server package (made by the game's own tools, kept outside the project) reads whole:
// every export and object within the file, its needs those of a mutator.
TEST(UnrealPackageTest, ARealPackageReadsWhole) {
  const QString path = QStringLiteral(VORLUND_TESTDATA "/uz/MapVoteLAv2.u");
  if (!QFile::exists(path)) GTEST_SKIP() << "no " << path.toStdString();
  QString why;
  const std::optional<UnrealPackage> package = UnrealPackageReader::read(path, &why);
  ASSERT_TRUE(package.has_value()) << why.toStdString();
  EXPECT_TRUE(package->guid.has_value());
  const QStringList needs = package->neededPackages(QStringLiteral("MapVoteLAv2"));
  EXPECT_TRUE(needs.contains(QStringLiteral("Engine"))) << needs.join(',').toStdString();
  // Its mutator class, and what it takes from the game's packages.
  EXPECT_TRUE(package->exportsObject(QStringLiteral("BDBMapVote"), QStringLiteral("Class")));
  EXPECT_FALSE(package->exportsObject(QStringLiteral("BDBMapVote"), QStringLiteral("Texture")));
  bool importsAnEngineClass = false;
  for (const UnrealPackage::ObjectImport& import : package->importsFromOthers(QStringLiteral("MapVoteLAv2")))
    importsAnEngineClass |=
        import.package == QLatin1String("Engine") && import.className == QLatin1String("Class");
  EXPECT_TRUE(importsAnEngineClass);
}

// What a package exports and which objects it takes from others, as the game matches an import:
// by the whole path below the package (groups too) and the class, letter case aside.
TEST(UnrealPackageTest, ObjectsAreExportedAndImportedByPathAndClass) {
  const std::optional<UnrealPackage> textures = UnrealPackageReader::fromBytes(
      packageWithObjects(QStringLiteral("FooTex"),
                         {{"Wall.Brick", "Texture"}, {"Floor", "FireTexture"}, {"Hum", "Sound"}}, {}, 1));
  ASSERT_TRUE(textures.has_value());
  const struct {
    const char* path;
    const char* className;
    bool exported;
  } cases[] = {
      {"Wall.Brick", "Texture", true}, {"wall.BRICK", "texture", true}, {"Wall", "Package", true},
      {"Floor", "FireTexture", true},  {"Hum", "Sound", true},          {"Brick", "Texture", false},
      {"Wall.Brick", "Sound", false},  {"Floor", "Texture", false},     {"Wall.Bricks", "Texture", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(textures->exportsObject(QString::fromLatin1(c.path), QString::fromLatin1(c.className)),
              c.exported)
        << c.path << " " << c.className;

  const std::optional<UnrealPackage> map = UnrealPackageReader::fromBytes(packageWithObjects(
      QStringLiteral("DM-Foo"), {{"MyLevel", "Level"}},
      {{"FooTex.Wall.Brick", "Texture"}, {"Untitled.007.archives4", "Sound"}, {"DM-Foo.Own", "Texture"}}, 2));
  ASSERT_TRUE(map.has_value());
  QStringList imported;
  for (const UnrealPackage::ObjectImport& import : map->importsFromOthers(QStringLiteral("DM-Foo")))
    imported << import.text() + QLatin1Char(':') + import.className;
  // The classes of its own exports come from Engine and Core: imports of classes, not of objects.
  EXPECT_EQ(imported,
            (QStringList{"FooTex.Wall.Brick:Texture", "Untitled.007.archives4:Sound", "Engine.Level:Class"}));
  EXPECT_EQ(map->neededPackages(QStringLiteral("DM-Foo")), (QStringList{"Engine", "FooTex", "Untitled"}));
}

// Counts a file's size allows but no real package has (2^28 imports, 10^7 names) are refused
// before anything is kept for them; the files are sparse, so the test writes almost nothing.
TEST(UnrealPackageTest, TablesBeyondTheLimitsAreRefusedWithoutReadingThem) {
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char* label;
    int countAt;
    uint32_t count;
    uint64_t size;
  };
  for (const Case c : {Case{"2^28 imports", 28, 1u << 28, (uint64_t{1} << 28) * 7 + 4096},
                       Case{"10^7 names", 12, 10000000u, uint64_t{10000000} * 5 + 4096}}) {
    QByteArray header = packageBytes(QStringLiteral("P"), {}, 1);
    put32At(header, c.countAt, c.count);
    const QString file = folder.filePath(QString::fromUtf8(c.label));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(header);
    ASSERT_TRUE(out.resize(static_cast<qint64>(c.size)));
    out.close();
    QString why;
    EXPECT_FALSE(UnrealPackageReader::read(file, &why).has_value()) << c.label;
    EXPECT_EQ(why, QStringLiteral("too large a table")) << c.label;
  }
}

// Only the names the needs are made of are kept: a need named after a quarter of a million other
// names is found by its index all the same.
TEST(UnrealPackageTest, ANeedFarDownALongNameTableIsFound) {
  QByteArray bytes = packageBytes(QStringLiteral("DM-Long"), {"Near"}, 1);
  // Names: Core, Package, MyLevel, DM-Long, Near; then 250,000 one-letter names and FarTex.
  const int names = 5 + 250000 + 1;
  QByteArray table;
  for (const char* name : {"Core", "Package", "MyLevel", "DM-Long", "Near"}) {
    table.append(static_cast<char>(qstrlen(name) + 1))
        .append(name)
        .append('\0')
        .append("\x10\x00\x07\x00", 4);
  }
  for (int i = 0; i < 250000; ++i) table.append("\x02x\0\x10\x00\x07\x00", 7);
  table.append(
      "\x07"
      "FarTex\0\x10\x00\x07\x00",
      11);
  QByteArray imports;
  for (const uint8_t object : {4, 0}) {  // Near; and FarTex, index 250005 as a compact index below
    imports.append('\0').append('\x01').append(QByteArray(4, '\0'));
    if (object == 4) {
      imports.append('\x04');
    } else {
      const uint32_t far = 250005;
      imports.append(static_cast<char>(0x40 | (far & 0x3F)));
      imports.append(static_cast<char>(0x80 | ((far >> 6) & 0x7F)));
      imports.append(static_cast<char>((far >> 13) & 0x7F));
    }
  }
  const int headerEnd = 36 + 16 + 12;  // header, GUID, one generation
  QByteArray file = bytes.left(headerEnd) + table + imports;
  put32At(file, 12, static_cast<uint32_t>(names));
  put32At(file, 16, static_cast<uint32_t>(headerEnd));
  put32At(file, 20, 0);  // no exports
  put32At(file, 28, 2);
  put32At(file, 32, static_cast<uint32_t>(headerEnd + table.size()));
  QString why;
  const std::optional<UnrealPackage> package = UnrealPackageReader::fromBytes(file, &why);
  ASSERT_TRUE(package.has_value()) << why.toStdString();
  EXPECT_EQ(package->nameCount, names);
  EXPECT_EQ(package->neededPackages(QStringLiteral("DM-Long")), (QStringList{"FarTex", "Near"}));
}

}  // namespace

namespace {

// Objects nested as deep as a file may declare, each inside the one before (200,000 exports and as
// many imports): read in one pass over each table, the import paths too deep for any real package
// left out, and memory bounded.
TEST(UnrealPackageTest, ObjectsNestedWithoutEndAreReadInBoundedTimeAndMemory) {
  constexpr int kCount = 200000;
  const auto put32 = [](QByteArray& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  QByteArray out;
  put32(out, UnrealPackage::kTag);
  put32(out, 69);
  put32(out, UnrealPackage::kAllowDownload);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  out.append(QByteArray(16, '\x01'));  // GUID
  // Names: 0 Core, 1 Package, 2 Class, 3 Engine, 4 Texture, 5 A.
  put32At(out, 12, 6);
  put32At(out, 16, static_cast<uint32_t>(out.size()));
  for (const char* name : {"Core", "Package", "Class", "Engine", "Texture", "A"}) {
    out.append(static_cast<char>(std::strlen(name) + 1)).append(name).append('\0');
    put32(out, 0);
  }
  // Imports: Engine, Engine.Texture, the package A, then textures each inside the one before.
  const auto import = [&](char classPackage, char className, int32_t outer, char name) {
    out.append(classPackage).append(className);
    put32(out, static_cast<uint32_t>(outer));
    out.append(name);
  };
  put32At(out, 28, 3 + kCount);
  put32At(out, 32, static_cast<uint32_t>(out.size()));
  import(0, 1, 0, 3);
  import(0, 2, -1, 4);
  import(0, 1, 0, 5);
  for (int i = 0; i < kCount; ++i) import(3, 4, -(3 + i), 5);
  // Exports: textures named A, each inside the one before.
  put32At(out, 20, kCount);
  put32At(out, 24, static_cast<uint32_t>(out.size()));
  for (int i = 0; i < kCount; ++i) {
    out.append(static_cast<char>(0x82)).append('\0');  // class: import 1 (Engine.Texture); no super
    put32(out, static_cast<uint32_t>(i));              // outer: the export before, none for the first
    out.append('\x05');
    put32(out, 0);
    out.append('\0');  // no bytes of its own
  }
  QString why;
  const std::optional<UnrealPackage> read = UnrealPackageReader::fromBytes(out, &why);
  ASSERT_TRUE(read.has_value()) << why.toStdString();
  EXPECT_GT(read->objectImports.size(), 60u);
  EXPECT_LT(read->objectImports.size(), 70u);
  EXPECT_EQ(read->exportKeys.size(), static_cast<size_t>(kCount));
  EXPECT_TRUE(read->exportsObject(QStringLiteral("A.A.A"), QStringLiteral("Texture")));
}

// A package read as its bytes stream by (a dry run's) says what reading it whole says, whatever
// the size of the pieces it comes in.
TEST(UnrealPackageTest, AStreamedPackageReadsAsTheWholeFileDoes) {
  const QByteArray good = packageBytes(QStringLiteral("DM-S"), {"Botpack", "SoldierSkins"}, 4);
  QByteArray lying = good;
  put32At(lying, 28, 1u << 30);  // more imports than it holds
  QByteArray farOff = good;
  put32At(farOff, 32, 0x7fff0000);  // an import table past the end
  const QByteArray exportsLast = packageBytes(QStringLiteral("DM-E"), {"Botpack"}, 5, 69, true);
  const QByteArray cases[] = {good,
                              packageBytes(QStringLiteral("Old"), {"Engine"}, 2, 61),
                              exportsLast,
                              packageWithObjects(QStringLiteral("Tex"), {{"Wall.Brick", "Texture"}},
                                                 {{"Other.Group.Thing", "Sound"}}, 6),
                              exportsLast.left(exportsLast.size() - 1),
                              good.left(20),
                              good.left(good.size() - 3),
                              lying,
                              farOff,
                              QByteArray("not a package at all")};
  for (const QByteArray& bytes : cases) {
    QString wholeWhy;
    const std::optional<UnrealPackage> whole = UnrealPackageReader::fromBytes(bytes, &wholeWhy);
    for (const qsizetype piece : {qsizetype{1}, qsizetype{5}, qsizetype{65536}}) {
      StreamedPackage streamed(static_cast<uint64_t>(bytes.size()));
      for (qsizetype at = 0; at < bytes.size(); at += piece)
        streamed.take(bytes.constData() + at, static_cast<size_t>(std::min(piece, bytes.size() - at)));
      QString why;
      const std::optional<UnrealPackage> read = streamed.finish(&why);
      ASSERT_EQ(read.has_value(), whole.has_value()) << piece << " " << why.toStdString();
      EXPECT_EQ(why, wholeWhy) << piece;
      if (!read) continue;
      EXPECT_EQ(read->neededPackages(QStringLiteral("DM-S")), whole->neededPackages(QStringLiteral("DM-S")));
      EXPECT_EQ(read->guidText(), whole->guidText());
      EXPECT_EQ(read->exportKeys, whole->exportKeys);
      EXPECT_EQ(read->objectImports.size(), whole->objectImports.size());
    }
  }
}

}  // namespace
