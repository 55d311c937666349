// The game's .uz codec: real files made by other people's tools decode to their originals' exact
// bytes, our encoder makes exactly the file theirs made, round trips hold at the edges of each
// stage, and damaged input is refused with the stage named.

#include "engine/archive/uz_codec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/archive_builders.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

QByteArray testData(const char* name) {
  QFile file(QStringLiteral(VORLUND_TESTDATA "/uz/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray decoded(const QByteArray& uz, UzCodec::Decoded* result = nullptr) {
  QByteArray out;
  const UzCodec::Decoded d = UzCodec::decode(
      uz, [&out](const char* data, size_t length) { out.append(data, static_cast<qsizetype>(length)); });
  if (result) *result = d;
  return out;
}

TEST(UzCodecTest, RealFilesDecodeToTheirOriginalsAndOurEncoderMakesTheSameFile) {
  const QByteArray package = testData("MapVoteLAv2.u"), uz = testData("MapVoteLAv2.u.uz"),
                   credits = testData("UTCredits.unr.uz");
  if (package.isEmpty() || uz.isEmpty() || credits.isEmpty()) GTEST_SKIP() << "skipped: no shared test data";
  UzCodec::Decoded result;
  EXPECT_EQ(decoded(uz, &result), package) << result.why.toStdString();
  EXPECT_EQ(result.signature, UzCodec::kSignature);
  EXPECT_EQ(result.storedName, QStringLiteral("MapVoteLAv2.u"));

  const QByteArray map = decoded(credits, &result);
  EXPECT_TRUE(result.why.isEmpty()) << result.why.toStdString();
  EXPECT_EQ(result.signature, UzCodec::kSignatureTwoRuns);
  EXPECT_EQ(result.storedName, QStringLiteral("UTCredits.unr"));
  EXPECT_EQ(map.size(), 50284);
  EXPECT_EQ(QCryptographicHash::hash(map, QCryptographicHash::Sha256).toHex(),
            QByteArray("049b09b7c1830fd91bdd48cab7a3c71411b69d04d9218b4eeb6dda3eadefe2d4"));

  EXPECT_EQ(UzCodec::encode(package, QStringLiteral("MapVoteLAv2.u")), uz);
}

TEST(UzCodecTest, RoundTripsHoldAtTheEdgesOfEveryStage) {
  QRandomGenerator random(42);
  const auto noise = [&random](qsizetype size) {
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random.bounded(256));
    return bytes;
  };
  const struct {
    const char* label;
    QByteArray data;
  } cases[] = {
      {"empty", QByteArray()},
      {"one byte", QByteArray("x")},
      {"one zero byte", QByteArray(1, '\0')},
      {"a run of 4", QByteArray(4, 'a')},
      {"a run of 5", QByteArray(5, 'a')},
      {"a run of 6", QByteArray(6, 'a')},
      {"a run of 255", QByteArray(255, 'a')},
      {"a run of 256", QByteArray(256, 'a')},
      {"a run of 261", QByteArray(261, 'a')},
      {"leading zeros", QByteArray(300, '\0') + "tail"},
      {"0x40000 random bytes", noise(0x40000)},
      {"0x40001 random bytes", noise(0x40001)},
      {"text", QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(5000)},
  };
  for (const int32_t signature : {UzCodec::kSignature, UzCodec::kSignatureTwoRuns})
    for (const auto& c : cases) {
      const QByteArray uz = UzCodec::encode(c.data, QStringLiteral("Test.u"), signature);
      UzCodec::Decoded result;
      EXPECT_EQ(decoded(uz, &result), c.data)
          << c.label << " " << signature << ": " << result.why.toStdString();
      EXPECT_EQ(result.signature, signature) << c.label;
      EXPECT_EQ(result.size, static_cast<uint64_t>(c.data.size())) << c.label;
    }
}

// The encoder fed in pieces, on one lane or two, and beyond what it keeps in memory (eight blocks,
// spilled to a file), makes the same file as from the whole in memory, and it decodes back.
TEST(UzCodecTest, PiecesLanesAndSpillMakeTheSameFile) {
  QRandomGenerator random(7);
  QByteArray data(8 * 0x40000 + 123, '\0');
  for (qsizetype i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i % 3000 < 700 ? 'r' : random.bounded(256));  // runs among noise
  const QByteArray whole = UzCodec::encode(data, QStringLiteral("Big.utx"));
  EXPECT_EQ(decoded(whole), data);
  for (const int lanes : {1, 2}) {
    UzCodec::Encoder encoder(QStringLiteral("Big.utx"), lanes);
    qsizetype at = 0;
    for (qsizetype piece = 1; at < data.size(); piece = piece * 7 + 1) {
      const qsizetype n = std::min(piece, data.size() - at);
      encoder.add(data.constData() + at, static_cast<size_t>(n));
      at += n;
    }
    QByteArray out;
    const uint64_t size = encoder.finish(
        [&out](const char* chunk, size_t length) { out.append(chunk, static_cast<qsizetype>(length)); });
    EXPECT_EQ(size, static_cast<uint64_t>(out.size()));
    EXPECT_TRUE(out == whole) << lanes << " lane(s)";
  }
}

// Names of 64 bytes and more take a second byte of length, up to 255 bytes.
TEST(UzCodecTest, LongStoredNamesRoundTrip) {
  for (const int size : {63, 64, 100, 255}) {
    const QString name = QString(size - 2, QLatin1Char('N')) + QStringLiteral(".u");
    const QByteArray uz = UzCodec::encode("package", name);
    UzCodec::Decoded result;
    EXPECT_EQ(decoded(uz, &result), QByteArray("package")) << size << ": " << result.why.toStdString();
    EXPECT_EQ(result.storedName, name) << size;
  }
}

// One bit flipped anywhere in a real .uz: the file is refused, or (a flip in the last byte's
// padding) decodes to the very same bytes; never to other bytes.
TEST(UzCodecTest, NoFlippedBitOfARealFileDecodesToOtherBytes) {
  for (const char* name : {"MapVoteLAv2.u.uz", "UTCredits.unr.uz"}) {
    const QByteArray uz = testData(name);
    if (uz.isEmpty()) GTEST_SKIP() << "skipped: no shared test data";
    const QByteArray original = decoded(uz);
    int refused = 0;
    constexpr int kFlips = 150;
    for (int i = 0; i < kFlips; ++i) {
      // Spread over the whole file, header and code alike.
      const qint64 bit = (static_cast<qint64>(i) * uz.size() * 8) / kFlips + i % 8;
      QByteArray flipped = uz;
      flipped[static_cast<qsizetype>(bit / 8)] =
          static_cast<char>(flipped[static_cast<qsizetype>(bit / 8)] ^ (1 << (bit % 8)));
      UzCodec::Decoded result;
      const QByteArray out = decoded(flipped, &result);
      if (!result.why.isEmpty()) {
        ++refused;
        continue;
      }
      EXPECT_EQ(out, original) << name << ": bit " << bit << " flipped decodes to other bytes";
    }
    EXPECT_GT(refused, kFlips * 9 / 10) << name;
  }
}

TEST(UzCodecTest, DamagedFilesAreRefusedWithTheStageNamed) {
  const QByteArray good =
      UzCodec::encode(QByteArray("\xC1\x83\x2A\x9E", 4) + QByteArray("Some package bytes ").repeated(100),
                      QStringLiteral("P.u"));
  const auto with = [&good](int at, const QByteArray& bytes) {
    QByteArray changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  const struct {
    const char* label;
    QByteArray bytes;
    const char* why;
  } cases[] = {
      {"empty", QByteArray(), "the signature runs past the end of the file"},
      {"no signature", with(0, QByteArray("\x01\x02\x03\x04", 4)), "not a .uz file (no signature)"},
      {"a name with a slash", with(5, QByteArray("/")), "a stored name with a forbidden byte"},
      {"a name of length 0", with(4, QByteArray(1, '\0')), "a stored name of impossible length"},
      {"a name of no byte", with(4, QByteArray(1, '\x01')), "a stored name of impossible length"},
      {"a negative name length", with(4, QByteArray(1, '\x84')), "a stored name of impossible length"},
      {"a name longer than 255", with(4, QByteArray("\x41\x04", 2)), "a stored name of impossible length"},
      {"cut short", good.left(good.size() / 2), "the Huffman code runs past the end of the file"},
      {"a negative symbol count", with(9, QByteArray("\xff\xff\xff\xff", 4)),
       "a negative Huffman symbol count"},
      {"a package's name on other bytes", UzCodec::encode("a readme", QStringLiteral("Readme.u")),
       "it does not hold an Unreal package, though its stored name is a package's"},
  };
  for (const auto& c : cases) {
    UzCodec::Decoded result;
    decoded(c.bytes, &result);
    EXPECT_EQ(result.why, QString::fromUtf8(c.why)) << c.label;
  }
  // More than the caller allows (a file that would fill the disk) stops at that.
  const UzCodec::Decoded bounded = UzCodec::decode(
      good, [](const char*, size_t) {}, 100);
  EXPECT_EQ(bounded.why, QStringLiteral("it decodes to more bytes than it may"));
}

}  // namespace

namespace {

class UzInstallTest : public RunFolderTest {};

// A .uz inside an archive, and one in the source folder, install as the package it holds, routed
// by the ending under ".uz"; a .uz that holds no package keeps its archive in the source folder.
TEST_F(UzInstallTest, ADotUzInstallsAsThePackageItHolds) {
  const QByteArray map = packageBytes(QStringLiteral("DM-Foo"), {"Engine"}, 3);
  const QByteArray texture = packageBytes(QStringLiteral("FooTex"), {}, 4);
  writeZip(path("source/foo.zip"), {{"DM-Foo.unr.uz", UzCodec::encode(map, QStringLiteral("DM-Foo.unr"))}});
  writeFile(path("source/FooTex.utx.uz"), UzCodec::encode(texture, QStringLiteral("OldTex.utx")));
  writeZip(path("source/bad.zip"),
           {{"Readme.u.uz", UzCodec::encode("not a package", QStringLiteral("Readme.u"))}});
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Delete), SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-Foo.unr"), map);
  EXPECT_EQ(readFile(game() + "/Textures/FooTex.utx"), texture);
  EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), QStringList{"bad.zip"});
  EXPECT_FALSE(QFileInfo::exists(game() + "/System/Readme.u"));
  const QStringList lines = observer.only("line:");
  EXPECT_EQ(lines.filter("does not hold an Unreal package").size(), 1) << lines.join('\n').toStdString();
  // Each shows as the .uz it came as; one whose stored name is another is installed by its own.
  EXPECT_TRUE(lines.contains("dm-foo.unr.uz ----> " + game() + "/Maps"));
  EXPECT_TRUE(lines.contains("footex.utx.uz ----> " + game() + "/Textures"));
  EXPECT_TRUE(lines.contains("FooTex.utx.uz names itself OldTex.utx inside; installed as FooTex.utx"));
}

// A .uz inside a umod goes where the umod says, as the package it holds; one that holds no package
// keeps the umod in the source folder with nothing installed.
TEST_F(UzInstallTest, ADotUzInsideAUmodInstallsAsItsPackage) {
  const QByteArray map = packageBytes(QStringLiteral("DM-Umod"), {}, 6);
  writeUmod(path("source/good.umod"),
            {{"System\\Manifest.ini", "[Setup]", 3},
             {"Maps\\DM-Umod.unr.uz", UzCodec::encode(map, QStringLiteral("DM-Umod.unr"))}});
  writeUmod(path("source/bad.umod"),
            {{"System\\Manifest.ini", "[Setup]", 3},
             {"Maps\\DM-Bad.unr", packageBytes(QStringLiteral("DM-Bad"), {}, 7)},
             {"Maps\\DM-Text.unr.uz", UzCodec::encode("text", QStringLiteral("DM-Text.unr"))}});
  RunSettings run = settings(ArchiveMode::Delete);
  run.installUmods = true;
  RecordingObserver observer;
  InstallRun(run, SessionTotals{}, observer).run();
  EXPECT_EQ(readFile(game() + "/Maps/DM-Umod.unr"), map);
  EXPECT_FALSE(QFileInfo::exists(game() + "/Maps/DM-Umod.unr.uz"));
  EXPECT_FALSE(QFileInfo::exists(game() + "/Maps/DM-Bad.unr"));
  EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), QStringList{"bad.umod"})
      << observer.events.join('\n').toStdString();
}

}  // namespace
