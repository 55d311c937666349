#include "engine/archive/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"
#include "support/zip_builder.h"

namespace {

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    archive = dir.filePath(QStringLiteral("pack.zip"));
    target = dir.filePath(QStringLiteral("Maps"));
  }

  // Lists the archive and writes every entry whose name ends in `ending` (every entry for "")
  // into the target folder under its bare name, as a readme copy is made.
  void extractEnding(const QString& ending) {
    for (const ArchiveEntry& listed : zip.list(archive))
      if (listed.name.endsWith(ending, Qt::CaseInsensitive)) zip.extract(listed, target);
  }

  QStringList everything() const {
    QStringList all;
    for (const QFileInfo& info :
         QDir(dir.path())
             .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      if (info.isDir())
        for (const QString& inner :
             QDir(info.filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
          all << info.fileName() + QLatin1Char('/') + inner;
      else
        all << info.fileName();
    all.sort();
    return all;
  }

  QTemporaryDir dir;
  QString archive;
  QString target;
  ZipReader zip;
};

TEST_F(ZipReaderTest, ListsEntryPathsWithForwardSlashesAndRefusesAPositionPastTheEnd) {
  writeZip(archive, {entry("Maps/DM-Foo.UNR"), entry("Docs\\ReadMe.txt"), entry("top.u")});
  QStringList paths;
  for (const ArchiveEntry& listed : zip.list(archive)) paths << listed.name;
  EXPECT_EQ(paths, (QStringList{"Maps/DM-Foo.UNR", "Docs/ReadMe.txt", "top.u"}));

  ArchiveEntry beyond;
  beyond.index = 3;
  beyond.name = QStringLiteral("top.u");
  try {
    zip.extractAs(beyond, target, QStringLiteral("top.u"));
    FAIL() << "no error for a position past the end";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 380);
  }
}

TEST_F(ZipReaderTest, WritesEntriesUnderTheirBareNames) {
  writeZip(archive, {entry("Maps/DM-Foo.UNR"), entry("deep/er/ctf-bar.unr"), entry("tex.utx")});
  extractEnding(QStringLiteral(".unr"));
  EXPECT_EQ(QDir(target).entryList(QDir::Files), (QStringList{"ctf-bar.unr", "DM-Foo.UNR"}));
  EXPECT_EQ(readFile(target + QStringLiteral("/DM-Foo.UNR")), QByteArray("Maps/DM-Foo.UNR content"));
}

TEST_F(ZipReaderTest, HostileNamesStayInsideTheTargetFolder) {
  writeZip(archive, {entry("../../x1.unr"), entry("/abs/x2.unr"), entry("..\\..\\x3.unr"),
                     entry("C:\\x4.unr"), entry(".."), entry("."), entry("folder/")});
  extractEnding(QString());
  EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"x1.unr", "x2.unr", "x3.unr", "x4.unr"}));
  // Nothing beside the archive and the target folder was written.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"Maps", "pack.zip"}));
}

TEST_F(ZipReaderTest, SymlinkEntriesAreSkippedAndASymlinkAtTheTargetIsReplacedNotFollowed) {
  ZipEntry link;
  link.name = "evil.unr";
  link.data = "/etc/passwd";
  link.symlink = true;
  writeZip(archive, {link, entry("good.unr")});
  ASSERT_TRUE(QDir().mkpath(target));
  const QString outside = dir.filePath(QStringLiteral("outside.txt"));
  writeFile(outside, "keep me");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(target + "/good.unr").constData()),
      0);

  extractEnding(QStringLiteral(".unr"));

  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/evil.unr")));
  EXPECT_FALSE(QFileInfo(target + QStringLiteral("/good.unr")).isSymLink());
  EXPECT_EQ(readFile(target + QStringLiteral("/good.unr")), QByteArray("good.unr content"));
  EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

TEST_F(ZipReaderTest, MakesAMissingExtractFolderButNotAMissingGameFolder) {
  writeZip(archive, {entry("a.unr")});
  extractEnding(QStringLiteral(".unr"));
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a.unr")));

  target = dir.filePath(QStringLiteral("gone/Maps"));
  try {
    extractEnding(QStringLiteral(".unr"));
    FAIL() << "a missing game folder was built again";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 76);
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// The typed listing carries what the archive stores of each entry, and extract writes the one
// entry asked for, once, into the folder asked for.
TEST_F(ZipReaderTest, ListsTypedEntriesAndExtractsOnlyTheChosenOne) {
  writeZip(archive, {entry("Maps/a.unr"), entry("b.utx")});
  const std::vector<ArchiveEntry> entries = zip.list(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, QStringLiteral("Maps/a.unr"));
  EXPECT_EQ(entries[0].size, static_cast<uint64_t>(QByteArray("Maps/a.unr content").size()));
  EXPECT_EQ(entries[0].crc,
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("Maps/a.unr content"), 18)));
  EXPECT_GT(entries[1].modified, 0);

  zip.extract(entries[1], target);
  EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{"b.utx"});
  EXPECT_EQ(readFile(target + QStringLiteral("/b.utx")), QByteArray("b.utx content"));
}

TEST_F(ZipReaderTest, TheLastOfTwoEntriesWithOneBareNameWins) {
  writeZip(archive, {entry("one/same.unr"), entry("two/same.unr")});
  extractEnding(QStringLiteral(".unr"));
  extractEnding(QStringLiteral(".unr"));
  EXPECT_EQ(readFile(target + QStringLiteral("/same.unr")), QByteArray("two/same.unr content"));
}

// A damaged archive raises 321, leaves no file and no temporary file, and never replaces a good file.
struct DamageCase {
  const char* label;
  void (*damage)(const QString& archive);
  const char* expectedWords;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

void badCrc(const QString& archive, bool stored) {
  ZipEntry e = entry("a.unr");
  e.data = QByteArray(4000, 'M') + "unique-tail";
  e.stored = stored;
  writeZip(archive, {e});
  if (stored) {
    patchFile(archive, "unique-tail", "unique-TAIL");
  } else {
    // Flip a byte in the middle of the deflated data.
    QByteArray bytes = readFile(archive);
    const qsizetype data = 30 + 5;  // local header, the name, then the data begins
    bytes[data + 3] = static_cast<char>(bytes[data + 3] ^ 0x55);
    writeFile(archive, bytes);
  }
}

// Bytes that deflate only about 2:1, so a large entry spans many blocks of the stored data.
QByteArray varied(int size, uint32_t seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((i % 3 == 0) ? (seed >> 16) : (i / 1024));
  }
  return bytes;
}

// A large deflated entry (written on the other core) whose stored bytes are damaged late.
void damagedLargeEntry(const QString& archive) {
  writeZip(archive, {{"a.unr", varied(3 << 20, 1)}});
  QByteArray bytes = readFile(archive);
  const qsizetype at = bytes.size() * 3 / 4;
  for (qsizetype i = at; i < at + 16; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  writeFile(archive, bytes);
}

const DamageCase kDamageCases[] = {
    {"damaged late in a large entry", damagedLargeEntry, "a.unr"},
    {"not a zip", [](const QString& a) { writeFile(a, "this is plain text, not an archive"); },
     "not a zip archive"},
    {"truncated",
     [](const QString& a) {
       ZipEntry e = entry("a.unr");
       e.data = QByteArray(20000, 'x');
       writeZip(a, {e});
       QByteArray bytes = readFile(a);
       writeFile(a, bytes.left(bytes.size() / 2));
     },
     "not a zip archive"},
    {"bad CRC stored", [](const QString& a) { badCrc(a, true); }, "bad CRC in a.unr"},
    {"bad CRC deflated", [](const QString& a) { badCrc(a, false); }, "a.unr"},
    {"encrypted",
     [](const QString& a) {
       ZipEntry e = entry("a.unr");
       e.encrypted = true;
       writeZip(a, {e});
     },
     "encrypted entry in a.unr"},
};

// Large entries are inflated on one core and written on the other: each arrives whole, one after
// the other through the same component.
TEST_F(ZipReaderTest, LargeEntriesArriveWhole) {
  const QByteArray first = varied(3 << 20, 7), second = varied((2 << 20) + 12345, 8);
  writeZip(archive, {{"one.unr", first}, {"two.unr", second}});
  extractEnding(QStringLiteral(".unr"));
  EXPECT_EQ(readFile(target + QStringLiteral("/one.unr")), first);
  EXPECT_EQ(readFile(target + QStringLiteral("/two.unr")), second);
}

class DamagedArchiveTest : public ZipReaderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedArchiveTest, RaisesAndLeavesTheGoodFileAlone) {
  const DamageCase& c = GetParam();
  c.damage(archive);
  ASSERT_TRUE(QDir().mkpath(target));
  writeFile(target + QStringLiteral("/a.unr"), "the good map");

  try {
    extractEnding(QStringLiteral(".unr"));
    FAIL() << "no error for " << c.label;
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 321) << error.description().toStdString();
    EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.expectedWords)))
        << error.description().toStdString();
  }
  EXPECT_EQ(readFile(target + QStringLiteral("/a.unr")), QByteArray("the good map"));
  EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"a.unr"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchiveTest, ::testing::ValuesIn(kDamageCases), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The bare name a file gets: the part after the last folder, whichever slash the archive used.
TEST(BareNameTest, IsThePartAfterTheLastSlashOrBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"Maps/DM-Foo.unr", "DM-Foo.unr"},
      {"Docs\\ReadMe.txt", "ReadMe.txt"},
      {"a/b\\c/d.u", "d.u"},
      {"top.u", "top.u"},
      {"folder/", ""},
      {"C:\\x4.unr", "x4.unr"},
  };
  for (const auto& [path, bare] : cases)
    EXPECT_EQ(EntryNames::bareName(QString::fromUtf8(path)), QString::fromUtf8(bare)) << path;
}

}  // namespace

namespace {

// Only a regular file is an archive: a FIFO is refused at once, never opened to wait for a writer.
TEST(ZipReaderFiles, AFifoIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("feed.zip"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ZipReader reader;
  try {
    reader.list(fifo);
    FAIL() << "a FIFO was taken for an archive";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 321);
    EXPECT_TRUE(error.description().contains(QStringLiteral("not a regular file")));
  }
}

// Some network and user-space mounts report no size at all; they are not full.
TEST(FreeSpaceTest, AFileSystemWithoutASizeHasRoom) {
  struct Case {
    uint64_t total, available, blockSize, expected;
  };
  const Case cases[] = {
      {1000, 250, 4096, 250 * 4096ull},
      {1000, 0, 4096, 0},  // really full: refused before writing
      {0, 0, 0, UINT64_MAX},
      {0, 0, 4096, UINT64_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileOperations::freeSpaceFrom(c.total, c.available, c.blockSize), c.expected) << c.total;
}

}  // namespace
