// The routing table on the engine alone: where each entry of an archive goes, what the run says of
// it (the type box, the statistics line, the counters, the log line), and what ends routing early.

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
#include <ostream>

#include "engine/install/install_run.h"
#include "engine/install/run_observer.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "support/archive_builders.h"
#include "support/zip_builder.h"

namespace {

class RoutingTableTest : public RunFolderTest {
 protected:
  // Routes one archive of the source folder into the game folder, as the window's double click does.
  bool route(const QString& archive, RunSettings s) {
    InstallRun run(s, SessionTotals{}, observer);
    const bool whole = run.installArchive(archive, game(), false);
    totals = run.totals();
    return whole;
  }
  bool route(const QString& archive) { return route(archive, settings(ArchiveMode::DoNothing)); }
  QString addArchive(const char* name, const std::vector<ZipEntry>& entries) {
    const QString file = path(QStringLiteral("source/") + QString::fromUtf8(name));
    writeZip(file, entries);
    return file;
  }
  QStringList events(const QString& prefix) const { return observer.only(prefix); }
  // The archive names of the history log, one line each.
  QStringList logLines() const {
    const QByteArray bytes = readFile(path(QStringLiteral("work/UT_history.log")));
    QStringList lines = QString::fromLocal8Bit(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines;
  }

  RecordingObserver observer;
  SessionTotals totals;
};

// Every row of the table: the file it leaves in the game folder, the box and line that show it, and
// the counters it raises.
struct RowCase {
  const char* entry;
  const char* writtenAs;
  int box;           // RunObserver::FileType: Map, Texture, Music, Sound, System, Umod, Voice
  const char* line;  // with GAME for the game folder
  int16_t SessionTotals::*counter;
  int16_t filesUnzipped;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.entry; }

const RowCase kRows[] = {
    {"Maps/DM-Foo.UNR", "Maps/DM-Foo.UNR", 0, "maps/dm-foo.unr ----> GAME/Maps", &SessionTotals::maps, 0},
    {"Textures/Rock.UTX", "Textures/Rock.UTX", 1, "textures/rock.utx ----> GAME/Textures",
     &SessionTotals::textures, 1},
    {"theme.umx", "Music/theme.umx", 2, "theme.umx ----> GAME/Music", &SessionTotals::music, 1},
    {"boom.uax", "Sounds/boom.uax", 3, "boom.uax ----> GAME/Sounds", &SessionTotals::sounds, 1},
    {"System/Mod.u", "System/Mod.u", 4, "system/mod.u ----> GAME/System", &SessionTotals::system, 1},
    {"voice.int", "System/voice.int", 6, "voice.int ----> GAME/System", &SessionTotals::voice, 1},
    {"Mods/Thing.umod", "umod/Thing.umod", 5, "mods/thing.umodInstalled", &SessionTotals::umod, 1},
};

class RoutingRowTest : public RoutingTableTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RoutingRowTest, RoutesTheEntryByItsEnding) {
  const RowCase& c = GetParam();
  const QString archive = addArchive("pack.zip", {entry(c.entry), entry("notes.dat")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBesideBackups(game()), QStringList{QString::fromUtf8(c.writtenAs)});
  EXPECT_EQ(events(QStringLiteral("line:")), QStringList{QString::fromUtf8(c.line).replace("GAME", game())});
  EXPECT_EQ(totals.*c.counter, 1);
  EXPECT_EQ(totals.filesUnzipped, c.filesUnzipped);
  const QStringList box = events(QStringLiteral("box%1:").arg(c.box));
  ASSERT_EQ(box.size(), 1);
  EXPECT_TRUE(box.first().startsWith(QString::fromUtf8(c.entry).toLower() + QStringLiteral(" ----> ")))
      << box.first().toStdString();
  EXPECT_EQ(logLines(), QStringList{"pack.zip"});
}

INSTANTIATE_TEST_SUITE_P(Rows, RoutingRowTest, ::testing::ValuesIn(kRows));

// An ending is a file-name extension: "menu" ending in "u" or "gzip" in "zip" is no type of ours.
TEST_F(RoutingTableTest, EndingsAreExtensionsNotTrailingLetters) {
  const QString archive =
      addArchive("pack.zip", {entry("Help/file.menu"), entry("Source/tools.gzip"), entry("DM-A.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBesideBackups(game()), QStringList{"Maps/DM-A.unr"});
  EXPECT_EQ(events(QStringLiteral("line:")), QStringList{"dm-a.unr ----> " + game() + "/Maps"});
  EXPECT_EQ(totals.system, 0);
  EXPECT_TRUE(events(QStringLiteral("box4:")).isEmpty());
}

// With "Install Umods" on, the package is kept in umod/ and its files installed by the run itself.
TEST_F(RoutingTableTest, AUmodIsInstalledByTheRunNotHandedToTheDesktop) {
  RunSettings s = settings(ArchiveMode::DoNothing);
  s.installUmods = true;
  // A manifest without its flags (as some tools write it) stays out too.
  const QByteArray package = umodBytes({{"System\\Manifest.ini", "[Setup]", 3},
                                        {"System\\MANIFEST.INT", "[Setup]", 0},
                                        {"System\\Thing.u", "code"}});
  const QString archive = addArchive("mod.zip", {{"Mods/Thing.umod", package}});
  ASSERT_TRUE(route(archive, s));
  EXPECT_EQ(filesBesideBackups(game()), (QStringList{"System/Thing.u", "umod/Thing.umod"}));
  EXPECT_TRUE(events(QStringLiteral("open:")).isEmpty());
  EXPECT_EQ(events(QStringLiteral("box4:")), QStringList{"system/thing.u ----> " + game() + "/System"});
}

TEST_F(RoutingTableTest, InnerArchivesGoIntoTheSameDestinationAndLeaveNoTempFolder) {
  writeZip(path(QStringLiteral("inner.zip")), {entry("DM-Inner.unr")});
  ZipEntry inner;
  inner.name = "Extras/Inner.ZIP";
  inner.data = readFile(path(QStringLiteral("inner.zip")));
  const QString archive = addArchive("outer.zip", {inner, entry("DM-Outer.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBesideBackups(game()), (QStringList{"Maps/DM-Inner.unr", "Maps/DM-Outer.unr"}));
  EXPECT_EQ(events(QStringLiteral("line:")).first(), "unzipped extras/inner.zip" + game() + "/Temp");
  EXPECT_EQ(logLines(), (QStringList{"outer.zip", "Inner.ZIP"}));
}

// What ends routing before the archive is opened: no archive, no zip, no destination.
TEST_F(RoutingTableTest, GuardsEndRoutingBeforeTheArchiveIsOpened) {
  EXPECT_TRUE(route(QString()));
  EXPECT_EQ(observer.events, QStringList{"clear boxes"});

  observer.events.clear();
  EXPECT_TRUE(route(path(QStringLiteral("source/notes.txt"))));
  EXPECT_EQ(observer.events, QStringList{"clear boxes"});

  observer.events.clear();
  const QString archive = addArchive("pack.zip", {entry("a.unr")});
  InstallRun run(settings(ArchiveMode::DoNothing), SessionTotals{}, observer);
  EXPECT_FALSE(run.installArchive(archive, QString(), false));
  EXPECT_EQ(events(QStringLiteral("message:")),
            QStringList{"Destination Path not found use Setup to Select folder "});
  EXPECT_TRUE(observer.events.contains(QStringLiteral("destination forgotten")));
  EXPECT_TRUE(filesBesideBackups(game()).isEmpty());
}

// A damaged archive: its message and line, the good file it would have replaced kept, nothing of
// it left, and no log line.
TEST_F(RoutingTableTest, ADamagedArchiveIsAbandonedWithAMessageAndALine) {
  ZipEntry map = entry("dm-foo.unr");
  map.stored = true;
  map.data = QByteArray(3000, 'm') + "tail-of-map";
  const QString archive = addArchive("pack.zip", {entry("first.utx"), map, entry("last.umx")});
  patchFile(archive, "tail-of-map", "tail-OF-map");
  writeFile(game() + QStringLiteral("/Maps/dm-foo.unr"), "older good map");

  EXPECT_FALSE(route(archive));
  EXPECT_EQ(events(QStringLiteral("message:")), QStringList{"error ? 321"});
  EXPECT_EQ(events(QStringLiteral("line:")).last(),
            QStringLiteral("pack.zip could not be installed: damaged archive (bad CRC in dm-foo.unr)"));
  EXPECT_EQ(filesBesideBackups(game()), QStringList{"Maps/dm-foo.unr"});
  EXPECT_EQ(readFile(game() + QStringLiteral("/Maps/dm-foo.unr")), QByteArray("older good map"));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("work/UT_history.log"))));
}

// A readme reaches the desktop's viewer only when "View Text" is on; it is never installed.
TEST_F(RoutingTableTest, TextEntriesAreOpenedOnlyWhenViewTextIsOn) {
  const QString archive = addArchive("pack.zip", {entry("Docs/ReadMe.txt")});
  ASSERT_TRUE(route(archive));
  EXPECT_TRUE(events(QStringLiteral("open:")).isEmpty());

  RunSettings s = settings(ArchiveMode::DoNothing);
  s.viewText = true;
  ASSERT_TRUE(route(archive, s));
  EXPECT_EQ(events(QStringLiteral("open:")), QStringList{"ReadMe.txt"});
  EXPECT_TRUE(filesBesideBackups(game()).isEmpty());
}

}  // namespace
