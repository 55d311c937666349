/*
 * Exercises UnzipComponent through both its numbered-error interface (ReadDirectory,
 * EntryDescription, masks and Extract) and its typed list and extract calls. The fixture points
 * each test at pack.zip and a Maps folder inside one temporary directory; extract() sets the
 * archive, folder and a single mask before every extraction. Extraction writes matching entries
 * flat under their bare names. Hostile names, symlink entries and symlinks already in the target
 * must not reach outside it, and damaged archives must raise error 321 while leaving an existing
 * file whole. Mask matching, FIFO refusal and the free-space formula are checked at the end.
 */
#include "engine/unzip_component.h"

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
#include <vector>

#include "engine/file_operations.h"
#include "engine/numbered_error.h"
#include "support/zip_builder.h"

namespace {

class UnzipComponentTest : public ::testing::Test {
 protected:
  // Only paths are set here: neither the archive nor the Maps folder exists yet, and the test of a
  // missing extract folder relies on Maps being absent.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    archive = dir.filePath(QStringLiteral("pack.zip"));
    target = dir.filePath(QStringLiteral("Maps"));
  }

  // Extracts `mask` from the archive into the target folder.
  void extract(const QString& mask) {
    unzip.setArchivePath(archive);
    unzip.setExtractFolder(target);
    // Clearing first keeps masks from an earlier call from adding up when a test extracts twice.
    unzip.ClearMasks();
    unzip.AddMask(mask);
    unzip.Extract();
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
  UnzipComponent unzip;
};

TEST_F(UnzipComponentTest, ListsEntriesWithForwardSlashesAndABar) {
  writeZip(archive, {entry("Maps/DM-Foo.UNR"), entry("Docs\\ReadMe.txt"), entry("top.u")});
  unzip.setArchivePath(archive);
  unzip.ReadDirectory();
  ASSERT_EQ(unzip.EntryCount(), 3);
  QStringList paths;
  for (int32_t i = 0; i < 3; ++i) {
    const QString description = unzip.EntryDescription(i);
    // The expected description form is the entry's path, a bar, then more fields; only the part
    // before the first bar is compared, with backslashes already turned to slashes.
    ASSERT_TRUE(description.contains(QLatin1Char('|'))) << description.toStdString();
    paths << description.section(QLatin1Char('|'), 0, 0);
  }
  EXPECT_EQ(paths, (QStringList{"Maps/DM-Foo.UNR", "Docs/ReadMe.txt", "top.u"}));

  // Three entries give positions 0 to 2, so 3 is the first position past the end and must raise
  // 380.
  int32_t beyond = 3;
  try {
    unzip.EntryDescription(beyond);
    FAIL() << "no error for a position past the end";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 380);
  }
}

TEST_F(UnzipComponentTest, ExtractWritesMatchingEntriesUnderTheirBareNamesIgnoringCase) {
  writeZip(archive, {entry("Maps/DM-Foo.UNR"), entry("deep/er/ctf-bar.unr"), entry("tex.utx")});
  extract(QStringLiteral("*.unr"));
  // The folder parts are dropped, "*.unr" matches "DM-Foo.UNR" despite its letter case, and
  // tex.utx is never written. The expected order follows QDir's default name sort, which ignores
  // case.
  EXPECT_EQ(QDir(target).entryList(QDir::Files), (QStringList{"ctf-bar.unr", "DM-Foo.UNR"}));
  EXPECT_EQ(readFile(target + QStringLiteral("/DM-Foo.UNR")), QByteArray("Maps/DM-Foo.UNR content"));
}

TEST_F(UnzipComponentTest, HostileNamesStayInsideTheTargetFolder) {
  writeZip(archive, {entry("../../x1.unr"), entry("/abs/x2.unr"), entry("..\\..\\x3.unr"),
                     entry("C:\\x4.unr"), entry(".."), entry("."), entry("folder/")});
  extract(QStringLiteral("*"));
  // Every hostile name is cut to its last component, so "../../x1.unr" lands as x1.unr inside the
  // target, while "..", "." and "folder/" leave no file at all.
  EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"x1.unr", "x2.unr", "x3.unr", "x4.unr"}));
  // Nothing beside the archive and the target folder was written.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"Maps", "pack.zip"}));
}

TEST_F(UnzipComponentTest, SymlinkEntriesAreSkippedAndASymlinkAtTheTargetIsReplacedNotFollowed) {
  ZipEntry link;
  link.name = "evil.unr";
  // For a symlink entry the data is the link's target, so extracting it as a link would point
  // outside the folder.
  link.data = "/etc/passwd";
  link.symlink = true;
  writeZip(archive, {link, entry("good.unr")});
  ASSERT_TRUE(QDir().mkpath(target));
  const QString outside = dir.filePath(QStringLiteral("outside.txt"));
  writeFile(outside, "keep me");
  // A link already standing at good.unr points at outside.txt; writing through it would overwrite
  // that file, so the check below expects a regular file in its place and outside.txt unchanged.
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(target + "/good.unr").constData()),
      0);

  extract(QStringLiteral("*.unr"));

  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/evil.unr")));
  EXPECT_FALSE(QFileInfo(target + QStringLiteral("/good.unr")).isSymLink());
  EXPECT_EQ(readFile(target + QStringLiteral("/good.unr")), QByteArray("good.unr content"));
  EXPECT_EQ(readFile(outside), QByteArray("keep me"));
}

TEST_F(UnzipComponentTest, MakesAMissingExtractFolderButNotAMissingGameFolder) {
  writeZip(archive, {entry("a.unr")});
  extract(QStringLiteral("*.unr"));
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a.unr")));

  // The parent "gone" does not exist: only the last folder level may be created, so this must
  // raise 76 and build nothing.
  target = dir.filePath(QStringLiteral("gone/Maps"));
  try {
    extract(QStringLiteral("*.unr"));
    FAIL() << "a missing game folder was built again";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 76);
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// The typed listing carries what the archive stores of each entry, and extract writes the one
// entry asked for, once, into the folder asked for.
TEST_F(UnzipComponentTest, ListsTypedEntriesAndExtractsOnlyTheChosenOne) {
  writeZip(archive, {entry("Maps/a.unr"), entry("b.utx")});
  const std::vector<ArchiveEntry> entries = unzip.list(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, QStringLiteral("Maps/a.unr"));
  // The size is the uncompressed length, as the builder's content for an entry is its name plus "
  // content".
  EXPECT_EQ(entries[0].size, static_cast<uint64_t>(QByteArray("Maps/a.unr content").size()));
  EXPECT_EQ(entries[0].crc,
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("Maps/a.unr content"), 18)));
  // The timestamp is only checked to be set, not for its value.
  EXPECT_GT(entries[1].modified, 0);

  unzip.extract(entries[1], target);
  EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{"b.utx"});
  EXPECT_EQ(readFile(target + QStringLiteral("/b.utx")), QByteArray("b.utx content"));
}

TEST_F(UnzipComponentTest, TheLastOfTwoEntriesWithOneBareNameWins) {
  writeZip(archive, {entry("one/same.unr"), entry("two/same.unr")});
  extract(QStringLiteral("*.unr"));
  // Both entries flatten to same.unr, so the one later in the archive overwrites the earlier, and
  // a second run ends the same way.
  extract(QStringLiteral("*.unr"));
  EXPECT_EQ(readFile(target + QStringLiteral("/same.unr")), QByteArray("two/same.unr content"));
}

// A damaged archive raises 321, leaves no file and no temporary file, and never replaces a good file.
struct DamageCase {
  const char* label;
  // Writes a broken archive at the given path for the test to read.
  void (*damage)(const QString& archive);
  // The words that must appear in the error's description.
  const char* expectedWords;
};

// Lets gtest name a failing case by its label rather than dumping the struct's bytes.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

void badCrc(const QString& archive, bool stored) {
  ZipEntry e = entry("a.unr");
  e.data = QByteArray(4000, 'M') + "unique-tail";
  e.stored = stored;
  writeZip(archive, {e});
  if (stored) {
    // A stored entry keeps its bytes as written, so changing text in the tail breaks only the CRC
    // and leaves the structure intact.
    patchFile(archive, "unique-tail", "unique-TAIL");
  } else {
    // Flip a byte in the middle of the deflated data.
    QByteArray bytes = readFile(archive);
    // The 30-byte local header plus the 5-byte name "a.unr" put the data at offset 35; the byte
    // flipped is at 38.
    const qsizetype data = 30 + 5;  // local header, the name, then the data begins
    bytes[data + 3] = static_cast<char>(bytes[data + 3] ^ 0x55);
    writeFile(archive, bytes);
  }
}

// Bytes that deflate only about 2:1, so a large entry spans many blocks of the stored data.
QByteArray varied(int size, uint32_t seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    // A linear congruential step; every third byte takes bits 16 to 23 of the seed, the others
    // take i / 1024 truncated to a char, which stays constant over each 1024-byte run.
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>((i % 3 == 0) ? (seed >> 16) : (i / 1024));
  }
  return bytes;
}

// A large deflated entry (written on the other core) whose stored bytes are damaged late.
void damagedLargeEntry(const QString& archive) {
  // 3 << 20 is 3 MiB of varied bytes.
  writeZip(archive, {{"a.unr", varied(3 << 20, 1)}});
  QByteArray bytes = readFile(archive);
  const qsizetype at = bytes.size() * 3 / 4;
  // Sixteen bytes from three quarters into the file are XORed with 0x5A, so the damage lies far
  // into the entry's data.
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
       // Keeping only the first half drops the central directory at the end, hence "not a zip
       // archive".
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
TEST_F(UnzipComponentTest, LargeEntriesArriveWhole) {
  // The second size is 2 MiB plus 12345 bytes, so its last piece is not a whole mebibyte.
  const QByteArray first = varied(3 << 20, 7), second = varied((2 << 20) + 12345, 8);
  writeZip(archive, {{"one.unr", first}, {"two.unr", second}});
  extract(QStringLiteral("*.unr"));
  EXPECT_EQ(readFile(target + QStringLiteral("/one.unr")), first);
  EXPECT_EQ(readFile(target + QStringLiteral("/two.unr")), second);
}

class DamagedArchiveTest : public UnzipComponentTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedArchiveTest, RaisesAndLeavesTheGoodFileAlone) {
  const DamageCase& c = GetParam();
  c.damage(archive);
  // This existing map must survive every damaged case with its content untouched.
  ASSERT_TRUE(QDir().mkpath(target));
  writeFile(target + QStringLiteral("/a.unr"), "the good map");

  try {
    unzip.setArchivePath(archive);
    // Reading the directory sits inside the try because some damage raises there rather than
    // during extraction.
    unzip.ReadDirectory();
    extract(QStringLiteral("*.unr"));
    FAIL() << "no error for " << c.label;
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 321) << error.description().toStdString();
    EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.expectedWords)))
        << error.description().toStdString();
  }
  EXPECT_EQ(readFile(target + QStringLiteral("/a.unr")), QByteArray("the good map"));
  // Hidden files are listed too, so no temporary file may be left beside the good map.
  EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"a.unr"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchiveTest, ::testing::ValuesIn(kDamageCases), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(UnzipMaskTest, MatchesStarAndQuestionMarkIgnoringCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.unr", "DM-Foo.UNR", true}, {"*.u", "code.u", true},    {"*.u", "file.menu", false},
      {"*.u", "code.utx", false},    {"*.umod", "x.umod", true}, {"?.int", "a.int", true},
      {"?.int", "ab.int", false},    {"*", "anything", true},    {"*.zip", "inner.ZIP", true},
      {"a*b*c", "aXXbYYc", true},    {"a*b*c", "aXXbYY", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnzipComponent::matchesMask(QString::fromUtf8(c.mask), QString::fromUtf8(c.name)), c.matches)
        << c.mask << " vs " << c.name;
}

}  // namespace

namespace {

// Only a regular file is an archive: a FIFO is refused at once, never opened to wait for a writer.
TEST(UnzipComponentFiles, AFifoIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("feed.zip"));
  // Opening a FIFO for reading blocks until a writer appears, so the test would hang if the reader
  // opened it instead of checking the file type first.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  UnzipComponent reader;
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
