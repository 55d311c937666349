/*
 * Tests how GameSearch::find looks through a list of places, built here as a fake home with its
 * share and config folders inside a temporary folder, and reports each game folder that launcher
 * files point to, with its builds and the sources that named it. It also tests how GameLayout
 * decides whether a folder is a game and which ini gives the package search paths. The fixture
 * writes launcher files and game folders with writeFile and makeGame. Expected folders are
 * canonical paths, so they compare equal to what the search returns.
 */
#include "engine/install/game_search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <vector>

#include "engine/package/game_layout.h"
#include "engine/package/package_search.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

// A home folder as the common installs leave it, written by the test.
class GameSearchTest : public ::testing::Test {
 protected:
  // Every path below comes from root, so a temporary folder that could not be made stops the test
  // here. The three places are the only folders the search is given.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    places = {root.filePath(QStringLiteral("home")), root.filePath(QStringLiteral("home/.local/share")),
              root.filePath(QStringLiteral("home/.config"))};
  }
  // Only builds a path under the temporary root; nothing is created on disk.
  QString at(const QString& relative) const { return root.filePath(relative); }

  // A game folder: the core packages and one build's program.
  QString makeGame(const QString& relative, const char* program = "System64/ucc-bin-amd64") {
    // A folder counts as a game only with all three core packages and a program in a build folder,
    // so this writes exactly those files.
    const QString folder = at(relative);
    for (const char* core : {"System/Core.u", "System/Engine.u", "System/Botpack.u"})
      writeFile(folder + QLatin1Char('/') + QLatin1String(core), "package");
    writeFile(folder + QLatin1Char('/') + QLatin1String(program), "program");
    // Taken after the files exist, since canonicalFilePath gives an empty string for a missing
    // folder.
    return QFileInfo(folder).canonicalFilePath();
  }

  std::vector<GameSearch::Found> found() const { return GameSearch::find(places); }

  QTemporaryDir root;
  GameSearch::Places places;
};

// Keeps the order find returned, so the list comparisons also check the search's ordering.
QStringList foldersOf(const std::vector<GameSearch::Found>& found) {
  QStringList folders;
  for (const GameSearch::Found& game : found) folders << game.folder;
  return folders;
}

TEST_F(GameSearchTest, SteamLibrariesOfEveryRootAndTheNativeBuildsInside) {
  // Native Steam: its own library and a second one its list of libraries names.
  const QString steam = QStringLiteral("home/.local/share/Steam");
  // The list of libraries names a second library outside Steam's own folder, so games there are
  // reachable only through this file.
  writeFile(at(steam + QStringLiteral("/steamapps/libraryfolders.vdf")),
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                QFile::encodeName(at(QStringLiteral("games"))) + "\"\n\t}\n}\n");
  // The manifest's installdir picks the folder under steamapps/common of the same library.
  writeFile(at(QStringLiteral("games/steamapps/appmanifest_13240.acf")),
            "\"AppState\"\n{\n\t\"appid\"\t\t\"13240\"\n\t\"installdir\"\t\t\"Unreal Tournament\"\n}\n");
  const QString inLibrary =
      makeGame(QStringLiteral("games/steamapps/common/Unreal Tournament"), "System/UnrealTournament.exe");
  // A native build nested inside the Steam install is expected as a game of its own, right after
  // its parent.
  const QString native = makeGame(QStringLiteral("games/steamapps/common/Unreal Tournament/linuxdata-469e"));
  // Flatpak Steam.
  const QString flatpak = QStringLiteral("home/.var/app/com.valvesoftware.Steam/.local/share/Steam");
  // A flat manifest line without the nested AppState block is still expected to be read.
  writeFile(at(flatpak + QStringLiteral("/steamapps/appmanifest_13240.acf")), "\"installdir\" \"UT\"\n");
  const QString inFlatpak = makeGame(flatpak + QStringLiteral("/steamapps/common/UT"));
  // A manifest whose folder lacks the game's packages: a look-alike, never offered; nor an
  // install folder that climbs out of the library.
  writeFile(at(steam + QStringLiteral("/steamapps/appmanifest_13240.acf")), "\"installdir\" \"Empty\"\n");
  // Empty has Core.u but no Engine.u or Botpack.u, so it fails the game check even though a
  // manifest names it.
  writeFile(at(steam + QStringLiteral("/steamapps/common/Empty/System/Core.u")), "package");
  writeFile(at(steam + QStringLiteral("/steamapps/common/Empty/System64/ucc-bin-amd64")), "program");

  const std::vector<GameSearch::Found> games = found();
  // Empty is absent, and the order is library, native build, Flatpak.
  EXPECT_EQ(foldersOf(games), (QStringList{inLibrary, native, inFlatpak}));
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0].builds, QStringLiteral("Windows (System)"));
  EXPECT_EQ(games[1].builds, QStringLiteral("Linux x86-64 (System64)"));
  // The source text begins with the Steam root it came from, here the Flatpak one.
  EXPECT_TRUE(games[2].sources.first().startsWith(QStringLiteral("Steam (") + at(flatpak)));
}

TEST_F(GameSearchTest, TheInstallerLutrisAndHeroicEachOfferedOnceWithEverySource) {
  const QString installer = makeGame(QStringLiteral("home/.local/share/OldUnreal/UnrealTournament"));
  // A desktop entry that starts the installer's game, and one that starts another game.
  writeFile(at(QStringLiteral("home/.local/share/applications/ut.desktop")),
            "[Desktop Entry]\nName=Unreal Tournament\nExec=\"" + QFile::encodeName(installer) +
                "/System64/ut-bin-amd64\" %U\n");
  // Only Lutris' database names this folder, and it has only an ARM64 build.
  const QString byHand = makeGame(QStringLiteral("opt/ut"), "SystemARM64/ucc-bin-arm64");
  // One started through env, with a variable set and a name with a blank: found as well.
  const QString withEnv = makeGame(QStringLiteral("opt/Unreal Tournament"), "System/ut-bin");
  writeFile(
      at(QStringLiteral("home/.local/share/applications/env.desktop")),
      "[Desktop Entry]\nExec=env LD_LIBRARY_PATH=/x \"" + QFile::encodeName(withEnv) + "/System/ut-bin\"\n");
  // This entry starts a program in a folder that is not a game, so nothing may come of it.
  writeFile(at(QStringLiteral("home/.local/share/applications/other.desktop")),
            "[Desktop Entry]\nExec=" + QFile::encodeName(at(QStringLiteral("opt/other/run"))) + "\n");
  // Lutris' database names the hand-made folder.
  const QString database = at(QStringLiteral("home/.local/share/lutris/pga.db"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(database).path()));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &db), SQLITE_OK);
  // The rows with a NULL directory and with a folder that does not exist must both be passed over.
  const QByteArray sql =
      "CREATE TABLE games (id INTEGER PRIMARY KEY, slug TEXT, directory TEXT);"
      "INSERT INTO games (slug, directory) VALUES ('unreal-tournament', '" +
      QFile::encodeName(byHand) + "'), ('other', NULL), ('other2', '/nowhere');";
  ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Heroic's list of GOG games names the installer's folder again.
  writeFile(at(QStringLiteral("home/.config/heroic/gog_store/installed.json")),
            "{\"installed\":[{\"appName\":\"1207658691\",\"install_path\":\"" + QFile::encodeName(installer) +
                "\"}]}");

  const std::vector<GameSearch::Found> games = found();
  // The installer's folder is reached by more than one launcher file yet appears once, and it
  // comes first.
  ASSERT_EQ(foldersOf(games), (QStringList{installer, withEnv, byHand}));
  // Each source that named the folder is kept, three in all, with Heroic's last.
  EXPECT_EQ(games[0].sources.size(), 3) << games[0].sources.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(games[0].sources.last().startsWith(QStringLiteral("Heroic (")));
  EXPECT_EQ(games[2].builds, QStringLiteral("Linux aarch64 (SystemARM64)"));
  EXPECT_TRUE(games[2].sources.first().startsWith(QStringLiteral("Lutris (")));
}

// Damaged or foreign launcher files are read as saying nothing.
TEST_F(GameSearchTest, DamagedLauncherFilesSayNothing) {
  // A file that is not a database, cut-off JSON and an unterminated VDF string must each give no
  // game and raise nothing.
  writeFile(at(QStringLiteral("home/.local/share/lutris/pga.db")), "not a database");
  writeFile(at(QStringLiteral("home/.config/heroic/gog_store/installed.json")), "{\"installed\": [");
  writeFile(at(QStringLiteral("home/.local/share/Steam/steamapps/libraryfolders.vdf")), "\"path\" \"");
  EXPECT_TRUE(found().empty());
}

TEST(GameLayoutTest, AFolderIsAGameWithItsCorePackagesAndABuild) {
  QTemporaryDir root;
  const QString folder = root.path();
  // With no core packages, the message names all three and the folder they were looked for in.
  EXPECT_EQ(GameLayout::whyNotAGame(folder),
            folder + QStringLiteral(": no Core.u, Engine.u, Botpack.u in System"));
  // The lower-case core.u and the BotPack.u spelling still count, since the next message no longer
  // asks for packages.
  for (const char* core : {"System/core.u", "System/Engine.u", "System/BotPack.u"})
    writeFile(folder + QLatin1Char('/') + QLatin1String(core), "package");
  // The message lists the build folders that were looked in.
  EXPECT_EQ(GameLayout::whyNotAGame(folder),
            folder + QStringLiteral(": no build of the game (System64, System)"));
  writeFile(folder + QStringLiteral("/System/ucc-bin"), "program");
  writeFile(folder + QStringLiteral("/System64/ucc-bin-amd64"), "program");
  EXPECT_EQ(GameLayout::whyNotAGame(folder), QString());
  // Both builds are found, and the 64-bit one is described first.
  EXPECT_EQ(GameLayout::describe(GameLayout::buildsIn(folder)),
            QStringLiteral("Linux x86-64 (System64), Linux x86 (System)"));
}

// The search paths come from the ini of the build this machine runs: a 469 folder's
// System64/UnrealTournament.ini, not the System one a 64-bit game never reads; without it, System's.
TEST(GameLayoutTest, SearchPathsComeFromTheIniOfTheBuildThatRuns) {
  // Which ini is chosen depends on the build this machine runs, so the expectations hold only on
  // x86-64.
  if (QSysInfo::currentCpuArchitecture() != QLatin1String("x86_64"))
    GTEST_SKIP() << "an x86-64 machine's case";
  QTemporaryDir root;
  const QString game = root.path();
  writeFile(game + QStringLiteral("/System/UnrealTournament.ini"), "[Core.System]\nPaths=../Old/*.utx\n");
  writeFile(game + QStringLiteral("/System/ucc-bin"), "program");
  // Only the System build exists here, so its ini is used.
  EXPECT_EQ(GameLayout::searchIniOf(game).file, QStringLiteral("System/UnrealTournament.ini"));
  EXPECT_EQ(PackageSearch::pathsOf(game).front().folder, QStringLiteral("Old"));

  // A System64 program with no ini beside it yet falls back to System's ini.
  writeFile(game + QStringLiteral("/System64/ucc-bin-amd64"), "program");
  // The build without its own ini yet: System's is what there is.
  EXPECT_EQ(GameLayout::searchIniOf(game).file, QStringLiteral("System/UnrealTournament.ini"));
  // A lower-case file name is still found as the 64-bit build's ini.
  writeFile(game + QStringLiteral("/System64/unrealtournament.ini"), "[Core.System]\nPaths=../Extra/*.utx\n");
  EXPECT_EQ(GameLayout::searchIniOf(game).file, QStringLiteral("System64/unrealtournament.ini"));
  const std::vector<PackageSearch::Path> paths = PackageSearch::pathsOf(game);
  EXPECT_EQ(paths.front().folder, QStringLiteral("Extra"));
  EXPECT_EQ(paths.front().pattern, QStringLiteral("*.utx"));
  // No path may still come from the System ini that this build does not read.
  for (const PackageSearch::Path& path : paths) EXPECT_FALSE(path.folder.endsWith(QStringLiteral("Old")));
}

}  // namespace
