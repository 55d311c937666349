// The Unreal package reader: header, GUID, names and imports of every file version of the game's
// generation, and a clear "no" for anything that is not a whole package.

#include "engine/package/unreal_package.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "support/package_builder.h"
#include "support/qt_printers.h"

namespace {

TEST(UnrealPackageTest, EveryFileVersionGivesItsNeedsAndFromVersion68ItsGuid) {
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
    EXPECT_EQ(package->guid.has_value(), version >= 68) << version;
  }
  const auto guidOf = [](uint8_t seed) {
    return UnrealPackageReader::fromBytes(packageBytes("P", {}, seed))->guidText();
  };
  EXPECT_EQ(guidOf(1), guidOf(1));
  EXPECT_NE(guidOf(1), guidOf(2));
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
  };
  for (const Case& c : cases) {
    QString why;
    EXPECT_FALSE(UnrealPackageReader::fromBytes(c.bytes, &why).has_value()) << c.label;
    EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.label;
  }
}

}  // namespace
