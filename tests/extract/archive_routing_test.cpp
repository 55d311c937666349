/*
 * Tests how UnzipModule::ExtractArchive routes each entry of an archive. Everything goes through
 * shared session state: a test sets SessionState.CurrentArchive and DestinationFolder, calls the
 * routine, then reads back the files under the game folder, the statistics and log lines, the
 * SessionState counters, the text of Form1's boxes and the events the desk recorded. A parameter
 * table checks one entry type per row. Separate tests cover extension matching, repeated maps,
 * umod packages, nested archives, the early guards, damaged archives and the text viewer.
 */
#include "extract/archive_routing.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ostream>

#include "app/main_window.h"
#include "app/session_state.h"
#include "platform/window_registry.h"
#include "settings/setup_window.h"
#include "support/archive_builders.h"
#include "support/session_fixture.h"

namespace {

class ArchiveRoutingTest : public SessionFixture {
 protected:
  // Routes one archive of the source folder into the local game folder.
  bool route(const QString& archive) {
    // Both fields must be set before the call, because ExtractArchive takes no arguments and reads
    // the archive and destination from SessionState.
    SessionState.CurrentArchive = archive;
    SessionState.DestinationFolder = game();
    return UnzipModule::ExtractArchive();
  }
  // A pointer to a QLineEdit member is resolved against the live Form1, so a table row can name
  // its box as data.
  QString box(QLineEdit* Form1::*member) { return (win<Form1>().*member)->text(); }
};

// Every row of the routing table: where the entry goes, what its box and its line show, and
// which counters it raises.
struct RowCase {
  const char* entry;
  const char* writtenAs;  // the file routing leaves in the game folder; empty for none
  QLineEdit* Form1::*box;
  const char* line;  // with GAME for the game folder
  // Points at the SessionState counter that this row's entry must raise from its starting value to
  // exactly 1.
  int16_t DeclareGlobalVariableMod::SessionStateRecord::*counter;
  // The expected SessionState.FilesUnzipped: the map row expects 0, and every other row expects 1.
  int filesUnzipped;
};

// Makes gtest name a failing row by its entry path instead of dumping the struct's bytes.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.entry; }

// Endings match in any letter case, and the expected line shows the lowercased entry path. An
// entry without a folder, such as theme.umx, is written into its type's folder, giving
// Music/theme.umx. The umod line has no arrow and ends in "Installed".
const RowCase kRows[] = {
    {"Maps/DM-Foo.UNR", "Maps/DM-Foo.UNR", &Form1::Text6, "maps/dm-foo.unr ----> GAME/Maps",
     &DeclareGlobalVariableMod::SessionStateRecord::MapsCount, 0},
    {"Textures/Rock.UTX", "Textures/Rock.UTX", &Form1::Text7, "textures/rock.utx ----> GAME/Textures",
     &DeclareGlobalVariableMod::SessionStateRecord::TexturesCount, 1},
    {"theme.umx", "Music/theme.umx", &Form1::Text8, "theme.umx ----> GAME/Music",
     &DeclareGlobalVariableMod::SessionStateRecord::MusicCount, 1},
    {"boom.uax", "Sounds/boom.uax", &Form1::Text9, "boom.uax ----> GAME/Sounds",
     &DeclareGlobalVariableMod::SessionStateRecord::SoundsCount, 1},
    {"System/Mod.u", "System/Mod.u", &Form1::Text10, "system/mod.u ----> GAME/System",
     &DeclareGlobalVariableMod::SessionStateRecord::SystemCount, 1},
    {"voice.int", "System/voice.int", &Form1::Text12, "voice.int ----> GAME/System",
     &DeclareGlobalVariableMod::SessionStateRecord::VoiceCount, 1},
    {"Mods/Thing.umod", "umod/Thing.umod", &Form1::Text11, "mods/thing.umodInstalled",
     &DeclareGlobalVariableMod::SessionStateRecord::UmodCount, 1},
};

class RoutingRowTest : public ArchiveRoutingTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RoutingRowTest, RoutesTheEntryByItsEnding) {
  const RowCase& c = GetParam();
  // notes.dat has no routed ending, so the exact one-file check below also proves that unknown
  // entries are not written.
  const QString archive = addArchive(QStringLiteral("pack.zip"), {entry(c.entry), entry("notes.dat")});
  ASSERT_TRUE(route(archive));

  // Fills in the real game folder, so "boom.uax ----> GAME/Sounds" becomes "<game>/Sounds" with
  // the fixture's path.
  QString expectedLine = QString::fromUtf8(c.line).replace(QStringLiteral("GAME"), game());
  const QStringList written = filesBelow(game());
  if (*c.writtenAs)
    EXPECT_EQ(written, QStringList{QString::fromUtf8(c.writtenAs)});
  else
    EXPECT_TRUE(written.isEmpty()) << written.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(statisticsLines(), QStringList{expectedLine});
  EXPECT_EQ(SessionState.*c.counter, 1);
  EXPECT_EQ(SessionState.FilesUnzipped, c.filesUnzipped);
  const QString lower = QString::fromUtf8(c.entry).toLower();
  // Only the start of the box is checked. This matters for the umod row, whose box reads
  // "mods/thing.umod ----> ..." while its statistics line reads "...Installed".
  EXPECT_TRUE(box(c.box).startsWith(lower + QStringLiteral(" ----> "))) << box(c.box).toStdString();
  // The log gets the archive's file name once, not the entries.
  EXPECT_EQ(logLines(), QStringList{"pack.zip"});
}

INSTANTIATE_TEST_SUITE_P(Rows, RoutingRowTest, ::testing::ValuesIn(kRows));

// An ending counts as a file-name extension: a name that merely ends in the same letters ("menu"
// ends in "u", "gzip" in "zip") is passed over like any unknown type, and the archive still installs.
TEST_F(ArchiveRoutingTest, EndingsAreExtensionsNotTrailingLetters) {
  // "menu" ends in the letter u and "gzip" in zip, yet neither ending is a routed extension, so
  // only DM-A.unr may be installed.
  const QString archive = addArchive(
      QStringLiteral("pack.zip"), {entry("Help/file.menu"), entry("Source/tools.gzip"), entry("DM-A.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-A.unr"});
  EXPECT_EQ(statisticsLines(), QStringList{"dm-a.unr ----> " + game() + "/Maps"});
  // Text10 is the System box. A name ending in "u" must neither raise SystemCount nor fill that
  // box.
  EXPECT_EQ(SessionState.SystemCount, 0);
  EXPECT_TRUE(box(&Form1::Text10).isEmpty());
  EXPECT_EQ(logLines(), QStringList{"pack.zip"});
}

TEST_F(ArchiveRoutingTest, TwoMapsAreBothWrittenCountedAndTheSecondIsShown) {
  const QString archive = addArchive(QStringLiteral("maps.zip"), {entry("DM-One.unr"), entry("DM-Two.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-One.unr", "Maps/DM-Two.unr"}));
  EXPECT_EQ(statisticsLines().size(), 2);
  EXPECT_EQ(SessionState.MapsCount, 2);
  // Maps raise MapsCount but leave FilesUnzipped at 0, as in the table's map row.
  EXPECT_EQ(SessionState.FilesUnzipped, 0);
  // The map box is overwritten for each map, so it shows the last one routed.
  EXPECT_EQ(box(&Form1::Text6), QStringLiteral("dm-two.unr ----> ") + game() + QStringLiteral("/Maps"));
}

// With "Install Umods" on, a umod package in an archive is kept in umod/ and its files are
// installed by the program itself: nothing is handed to a desktop program.
TEST_F(ArchiveRoutingTest, AUmodIsInstalledByTheProgramNotHandedToTheDesktop) {
  // -1 is the "on" value here, as with ViewText below.
  SessionState.InstallUmods = -1;
  const QByteArray package = umodBytes({{"System\\Manifest.ini", "[Setup]", 3}, {"System\\Thing.u", "code"}});
  const QString archive = addArchive(QStringLiteral("mod.zip"), {{"Mods/Thing.umod", package}});
  ASSERT_TRUE(route(archive));
  const QString folder = game() + QStringLiteral("/umod/");
  EXPECT_EQ(SessionState.UmodFile, folder + QStringLiteral("Thing.umod"));
  EXPECT_EQ(filesBelow(game()), (QStringList{"System/Thing.u", "umod/Thing.umod"}));
  // No "open:" event means the package was not passed to the desktop to open.
  EXPECT_TRUE(desk->only(QStringLiteral("open:")).isEmpty());
  EXPECT_EQ(box(&Form1::Text10),
            QStringLiteral("system/thing.u ----> ") + game() + QStringLiteral("/System"));
}

TEST_F(ArchiveRoutingTest, InnerArchivesAreInstalledIntoTheSameDestinationAndRemovedFromTemp) {
  writeZip(path(QStringLiteral("inner.zip")), {entry("DM-Inner.unr")});
  ZipEntry inner;
  inner.name = "Extras/Inner.ZIP";
  // The inner archive's bytes become an entry of the outer one. Its ".ZIP" ending in capitals
  // still marks it as an archive.
  inner.data = readFile(path(QStringLiteral("inner.zip")));
  const QString archive = addArchive(QStringLiteral("outer.zip"), {inner, entry("DM-Outer.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-Inner.unr", "Maps/DM-Outer.unr"}));
  // An inner archive that is installed leaves NestedFound at 0.
  EXPECT_EQ(SessionState.NestedFound, 0);
  EXPECT_EQ(statisticsLines().first(),
            QStringLiteral("unzipped extras/inner.zip") + game() + QStringLiteral("/Temp"));
  // The inner archive is logged under its stored name, after the outer one.
  EXPECT_EQ(logLines(), (QStringList{"outer.zip", "Inner.ZIP"}));
  // After the inner archive has been routed, CurrentArchive again holds the outer archive's path.
  EXPECT_EQ(SessionState.CurrentArchive, archive);
}

TEST_F(ArchiveRoutingTest, GuardsEndRoutingBeforeTheArchiveIsOpened) {
  Form1& main = win<Form1>();
  main.Text6->setText(QStringLiteral("old"));

  // An empty path returns true and only empties the boxes. The next call, on a file that is not a
  // zip, also returns true with no desk event.
  EXPECT_TRUE(route(QString()));  // an empty archive path: the boxes are emptied, nothing else
  EXPECT_TRUE(main.Text6->text().isEmpty());
  EXPECT_TRUE(desk->events.isEmpty());

  EXPECT_TRUE(route(source() + QStringLiteral("/notes.txt")));  // not a zip: silent
  EXPECT_TRUE(desk->events.isEmpty());

  SessionState.CurrentArchive = addArchive(QStringLiteral("pack.zip"), {entry("a.unr")});
  SessionState.DestinationFolder.clear();
  // Without a destination the routine returns false, shows one message box and writes nothing.
  EXPECT_FALSE(UnzipModule::ExtractArchive());
  EXPECT_EQ(desk->boxes(), QStringList{"Destination Path not found use Setup to Select folder "});
  EXPECT_TRUE(win<Form5>().Label3->text().isEmpty());
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

TEST_F(ArchiveRoutingTest, ADamagedArchiveIsAbandonedWithAMessageAndALine) {
  ZipEntry map = entry("dm-foo.unr");
  // Stored uncompressed, so patching the plain bytes on disk changes the data while the recorded
  // CRC stays the same.
  map.stored = true;
  map.data = QByteArray(3000, 'm') + "tail-of-map";
  const QString archive =
      addArchive(QStringLiteral("pack.zip"), {entry("first.utx"), map, entry("last.umx")});
  patchFile(archive, "tail-of-map", "tail-OF-map");
  ASSERT_TRUE(QDir().mkpath(game() + QStringLiteral("/Maps")));
  writeFile(game() + QStringLiteral("/Maps/dm-foo.unr"), "older good map");

  // false marks the archive as abandoned. The message box carries error 321, and the statistics
  // line names the entry whose CRC failed.
  EXPECT_FALSE(route(archive));

  EXPECT_EQ(desk->boxes(), QStringList{"error ? 321"});
  EXPECT_EQ(statisticsLines().last(),
            QStringLiteral("pack.zip could not be installed: damaged archive (bad CRC in dm-foo.unr)"));
  // The earlier good map under the same name survives the failed extraction.
  EXPECT_EQ(readFile(game() + QStringLiteral("/Maps/dm-foo.unr")), QByteArray("older good map"));
  // The entries after the damaged one are skipped, and so is the log line.
  EXPECT_FALSE(QFileInfo::exists(game() + QStringLiteral("/Music/last.umx")));
  EXPECT_TRUE(logLines().isEmpty());
  // No temporary file, marked by ".vorlund-" in its name, is left below the game folder.
  for (const QString& file : filesBelow(game())) EXPECT_FALSE(file.contains(QStringLiteral(".vorlund-")));
}

TEST_F(ArchiveRoutingTest, TextEntriesReachTheViewerOnlyWhenViewTextIsOn) {
  const QString archive = addArchive(QStringLiteral("pack.zip"), {entry("Docs/ReadMe.txt")});
  ASSERT_TRUE(route(archive));
  EXPECT_TRUE(desk->only(QStringLiteral("open:")).isEmpty());

  // With ViewText on, the viewer receives the bare name, and the text file is still not written
  // into the game folder.
  SessionState.ViewText = -1;
  ASSERT_TRUE(route(archive));
  const QStringList opened = desk->only(QStringLiteral("open:"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened.first().startsWith(QStringLiteral("open:ReadMe.txt|"))) << opened.first().toStdString();
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

}  // namespace
