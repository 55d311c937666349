// Beyond zip: umod packages installed by the program itself, 7z and rar archives, each under the
// same rules as a zip archive.

#include "engine/archive/archive_formats.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "support/archive_builders.h"
#include "support/zip_builder.h"

namespace {

using ArchiveFormatsTest = RunFolderTest;

QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  // The program's own backups and ledger are not what was installed.
  files.removeIf([](const QString& file) { return file.startsWith(QStringLiteral("Vorlund-Backup/")); });
  files.sort();
  return files;
}

// A package as its makers write it: a manifest, files for several folders.
std::vector<UmodFile> package(const QByteArray& tag) {
  return {{"System\\Manifest.ini", "[Setup]", 3},
          {"System\\Manifest.int", "[Setup]", 3},
          {"System\\" + tag + ".u", tag + " code"},
          {"Maps\\DM-" + tag + ".unr", tag + " map"},
          {"Help\\" + tag + ".txt", tag + " help"}};
}

// A batch in Move mode with a zip holding a umod, a lone umod, a 7z and a rar: every file in its
// folder, the manifests not installed, nothing handed to the desktop, no message, all four moved.
TEST_F(ArchiveFormatsTest, UmodSevenZipAndRarInstallLikeZipArchives) {
  writeZip(path(QStringLiteral("source/a-with-umod.zip")),
           {{"Mods/Inner.umod", umodBytes(package("Inner"))}, entry("DM-Zip.unr")});
  writeUmod(path(QStringLiteral("source/b-lone.UMOD")), package("Lone"));
  write7z(path(QStringLiteral("source/c-set.7z")),
          {{"Maps/DM-Seven.unr", "seven"}, {"Textures/Seven.utx", "tex"}});
  writeRar(path(QStringLiteral("source/d-set.rar")),
           {{"Maps/DM-Rar.unr", "rar map"}, {"Sounds/Rar.uax", "snd"}});
  writeFile(path(QStringLiteral("source/notes.txt")), "not an archive");

  RunSettings s = settings(ArchiveMode::Move);
  s.installUmods = true;
  RecordingObserver observer;
  InstallRun run(s, SessionTotals{}, observer);
  run.run();

  EXPECT_EQ(filesBelow(game()),
            (QStringList{"Help/Inner.txt", "Help/Lone.txt", "Maps/DM-Inner.unr", "Maps/DM-Lone.unr",
                         "Maps/DM-Rar.unr", "Maps/DM-Seven.unr", "Maps/DM-Zip.unr", "Sounds/Rar.uax",
                         "System/Inner.u", "System/Lone.u", "Textures/Seven.utx", "umod/Inner.umod"}));
  EXPECT_EQ(readFile(game() + "/System/Lone.u"), QByteArray("Lone code"));
  EXPECT_EQ(readFile(game() + "/Maps/DM-Rar.unr"), QByteArray("rar map"));
  EXPECT_EQ(QDir(path(QStringLiteral("archive"))).entryList(QDir::Files),
            (QStringList{"a-with-umod.zip", "b-lone.UMOD", "c-set.7z", "d-set.rar"}));
  for (const QString& event : observer.events) {
    EXPECT_FALSE(event.startsWith(QStringLiteral("open:"))) << event.toStdString();
    EXPECT_FALSE(event.startsWith(QStringLiteral("message:"))) << event.toStdString();
  }
  EXPECT_TRUE(observer.events.contains(QStringLiteral("line:system/lone.u ----> ") + game() + "/System"));
  EXPECT_EQ(run.totals().system, 2);
  EXPECT_EQ(run.totals().maps, 5);
}

// With umods not to be installed, a umod of the source is passed over as before.
TEST_F(ArchiveFormatsTest, AUmodIsPassedOverWhenUmodsAreNotInstalled) {
  writeUmod(path(QStringLiteral("source/lone.umod")), package("Lone"));
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Move), SessionTotals{}, observer).run();
  EXPECT_TRUE(filesBelow(game()).isEmpty());
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("source/lone.umod"))));
  EXPECT_TRUE(observer.events.contains(QStringLiteral("line:lone.umod is not a zip File")));
}

QByteArray cut(QByteArray bytes, int from_end) { return bytes.left(bytes.size() - from_end); }

QByteArray withWord(QByteArray bytes, qsizetype at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A umod package of these contents and directory bytes, with a trailer that fits them.
QByteArray rawUmod(const QByteArray& contents, const QByteArray& directory) {
  QByteArray bytes = contents + directory + QByteArray(20, '\0');
  bytes = withWord(bytes, bytes.size() - 20, 0x9FE3C5A3);
  bytes = withWord(bytes, bytes.size() - 16, static_cast<uint32_t>(contents.size()));
  return withWord(bytes, bytes.size() - 12, static_cast<uint32_t>(bytes.size()));
}

QByteArray sevenZipBytes(const std::vector<PackedFile>& files, const QString& scratch) {
  write7z(scratch, files);
  return readFile(scratch);
}

// Damaged and hostile archives of each new kind: refused whole with 321 and the destination as it
// was, or, where only a part is unusable (a link, a name that climbs out), installed without it and
// nothing outside the game folder.
TEST_F(ArchiveFormatsTest, DamagedAndHostileArchivesOfEachKind) {
  const QString scratch = path(QStringLiteral("work/scratch.7z"));
  const std::vector<PackedFile> good{{"Maps/DM-Fine.unr", QByteArray(3000, 'm')}};
  const QByteArray umod = umodBytes(package("Pkg"));
  const QByteArray rar = rarBytes(good);
  const QByteArray rarBadCrc = [&] {
    QByteArray bytes = rar;
    bytes[bytes.indexOf("mmmm")] = 'x';
    return bytes;
  }();
  struct Row {
    const char* label;
    const char* name;
    QByteArray bytes;
    QStringList installed;  // empty: refused with 321
  };
  const Row rows[] = {
      {"umod truncated", "p.umod", cut(umod, 5), {}},
      {"umod with a directory outside the file", "p.umod", withWord(umod, umod.size() - 16, 0x7FFFFFF0), {}},
      {"umod with a file outside its contents",
       "p.umod",
       umodBytes({{"Maps\\DM-Far.unr", "x"}})
           .replace(QByteArray("\x00\x00\x00\x00\x01\x00\x00\x00", 8),
                    QByteArray("\x00\x10\x00\x00\x01\x00\x00\x00", 8)),
       {}},
      {"umod with a huge declared count", "p.umod", rawUmod("", compactIndex(100000000)), {}},
      {"umod with a name that climbs out", "p.umod", umodBytes({{"..\\..\\Evil.u", "x"}}), {}},
      {"umod with an absolute name", "p.umod", umodBytes({{"\\tmp\\Evil.u", "x"}}), {}},
      {"umod with a drive name", "p.umod", umodBytes({{"C:\\Evil.u", "x"}}), {}},
      {"7z truncated", "p.7z", cut(sevenZipBytes(good, scratch), 40), {}},
      {"7z with a bad checksum",
       "p.7z",
       [&] {
         QByteArray bytes = sevenZipBytes({{"DM-Fine.unr", "plain text, stored as it comes"}}, scratch);
         bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
         return bytes;
       }(),
       {}},
      {"7z with names that climb out",
       "p.7z",
       sevenZipBytes({{"../../DM-Out.unr", "x"}, {"/abs/DM-Abs.unr", "y"}}, scratch),
       {"Maps/DM-Abs.unr", "Maps/DM-Out.unr"}},
      {"7z with a symlink entry",
       "p.7z",
       sevenZipBytes({{"Maps/DM-Link.unr", "/etc/passwd", true}, {"Maps/DM-Real.unr", "z"}}, scratch),
       {"Maps/DM-Real.unr"}},
      {"rar truncated", "p.rar", cut(rar, 1500), {}},
      {"rar with a bad checksum", "p.rar", rarBadCrc, {}},
      {"rar with names that climb out", "p.rar", rarBytes({{"../../DM-Out.unr", "x"}}), {"Maps/DM-Out.unr"}},
      {"rar with a symlink entry",
       "p.rar",
       rarBytes({{"DM-Link.unr", "/etc/passwd", true}, {"DM-Real.unr", "z"}}),
       {"Maps/DM-Real.unr"}},
  };
  for (const Row& row : rows) {
    QDir(game()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(game() + "/System"));
    const QString archive = path(QStringLiteral("source/")) + QString::fromUtf8(row.name);
    writeFile(archive, row.bytes);
    RunSettings s = settings(ArchiveMode::DoNothing);
    s.installUmods = true;
    RecordingObserver observer;
    const bool whole = InstallRun(s, SessionTotals{}, observer).installArchive(archive, game(), false);
    QFile::remove(archive);

    EXPECT_EQ(whole, !row.installed.isEmpty()) << row.label;
    EXPECT_EQ(filesBelow(game()), row.installed)
        << row.label << ": " << observer.events.join('|').toStdString();
    if (row.installed.isEmpty()) {
      EXPECT_TRUE(observer.events.contains(QStringLiteral("message:error ? 321")))
          << row.label << ": " << observer.events.join('|').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("Evil.u")))) << row.label;
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/Evil.u"))) << row.label;
  }
}

}  // namespace

namespace {

// A RAR5 archive as WinRAR writes it (the tests cannot make one): every entry listed with its name
// outside the Basic Multilingual Plane intact, and read to its listed size and content.
TEST(RealArchiveTest, ARar5ArchiveIsListedAndRead) {
  const QString archive = QStringLiteral(VORLUND_FIXTURES "/rar5-unicode.rar");
  ASSERT_EQ(archiveKindOf(archive), ArchiveKind::Rar);
  const std::unique_ptr<ArchiveReader> reader = readerFor(ArchiveKind::Rar);
  const std::vector<ArchiveEntry> entries = reader->list(archive);
  int files = 0;
  for (const ArchiveEntry& entry : entries) {
    if (entry.symlink || entry.size == 0) continue;
    ++files;
    EXPECT_TRUE(entry.name.endsWith(QStringLiteral(".txt"))) << entry.name.toStdString();
    EXPECT_TRUE(std::any_of(entry.name.begin(), entry.name.end(), [](QChar c) {
      return c.isHighSurrogate();
    })) << entry.name.toStdString();
    QByteArray bytes;
    reader->readEntry(entry, [&bytes](const char* data, size_t length) {
      bytes.append(data, static_cast<qsizetype>(length));
    });
    EXPECT_EQ(static_cast<uint64_t>(bytes.size()), entry.size);
    EXPECT_TRUE(bytes.startsWith("This is from")) << bytes.toStdString();
  }
  EXPECT_GE(files, 1);
}

}  // namespace
