// What the lists of add-ons say about single files, as a user asks from a terminal: which files an
// add-on put where and what became of them (--list NAME), and who put a file there (--owner).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "cli/vorlund_install_fixture.h"
#include "support/zip_builder.h"

namespace {

class AddonFilesTest : public VorlundInstallTest {
 protected:
  void SetUp() override {
    VorlundInstallTest::SetUp();
    writeSettings("Do Nothing");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("game/System"))));
    // The game's own package and a map put there by hand: no add-on's.
    writeFile(path(QStringLiteral("game/System/Botpack.u")), "the game's package");
    writeFile(path(QStringLiteral("game/Maps/DM-Hand.unr")), "by hand");
    // A brings two maps; B brings a newer one of them later.
    writeZip(path(QStringLiteral("source/A.zip")),
             {{"DM-A.unr", "A's own"}, {"DM-Shared.unr", "A's version"}});
    writeZip(path(QStringLiteral("source/B.zip")), {{"DM-Shared.unr", "B's newer version"}});
    ASSERT_EQ(run({path(QStringLiteral("source/A.zip"))}).exitCode, 0);
    ASSERT_EQ(run({path(QStringLiteral("source/B.zip"))}).exitCode, 0);
  }
  Result run(const QStringList& arguments) { return install(withSettings(arguments)); }
  QString game(const char* relative) const { return path(QStringLiteral("game/") + QLatin1String(relative)); }
};

TEST_F(AddonFilesTest, AnAddonsFilesSayWhatTheyReplacedAndWhatWroteThemSince) {
  const Result a = run({QStringLiteral("--list"), QStringLiteral("A.zip")});
  EXPECT_EQ(a.exitCode, 0) << a.err.toStdString();
  EXPECT_TRUE(a.out.startsWith(QStringLiteral("A.zip  "))) << a.out.toStdString();
  EXPECT_TRUE(a.out.contains(game("Maps/DM-A.unr") + QStringLiteral("  7 bytes  added\n")))
      << a.out.toStdString();
  EXPECT_TRUE(a.out.contains(game("Maps/DM-Shared.unr") +
                             QStringLiteral("  11 bytes  added; written since by B.zip\n")))
      << a.out.toStdString();

  // The same as fields, with a game folder given as well: the folder is a folder, the rest a name.
  const Result b = run({QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("tsv"),
                        QStringLiteral("b.zip"), path(QStringLiteral("game"))});
  EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
  EXPECT_EQ(b.out, QStringLiteral("B.zip\t") + path(QStringLiteral("game")) +
                       QStringLiteral("\tMaps/DM-Shared.unr\t17\treplaced\tA.zip\t\n"));

  // A path that is no folder is not taken for an add-on's name.
  const Result gone = run({QStringLiteral("--list"), path(QStringLiteral("gone"))});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.err, QStringLiteral("vorlund-install: ") + path(QStringLiteral("gone")) +
                          QStringLiteral(": not a folder\n"));

  const Result none = run({QStringLiteral("--list"), QStringLiteral("C.zip")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.err.contains(QStringLiteral("C.zip: no add-on of that name or id is listed in ")))
      << none.err.toStdString();
}

TEST_F(AddonFilesTest, EachFileNamesWhoPutItThere) {
  const Result owners = install({QStringLiteral("--owner"), game("Maps/DM-Shared.unr"), game("Maps/DM-A.unr"),
                                 game("System/Botpack.u"), game("Maps/DM-Hand.unr")});
  EXPECT_EQ(owners.exitCode, 0) << owners.err.toStdString();
  EXPECT_EQ(owners.out, game("Maps/DM-Shared.unr") + QStringLiteral(": B.zip\n") + game("Maps/DM-A.unr") +
                            QStringLiteral(": A.zip\n") + game("System/Botpack.u") +
                            QStringLiteral(": the game's own\n") + game("Maps/DM-Hand.unr") +
                            QStringLiteral(": not recorded\n"));

  // A file edited since is still the add-on's, and says so; one not there or in no game folder
  // is an error.
  writeFile(game("Maps/DM-A.unr"), "edited by its player");
  const Result edited = install({QStringLiteral("--owner"), game("Maps/DM-A.unr")});
  EXPECT_EQ(edited.out, game("Maps/DM-A.unr") + QStringLiteral(": A.zip (changed since)\n"));
  const Result missing =
      install({QStringLiteral("--owner"), game("Maps/DM-Gone.unr"), path(QStringLiteral("work"))});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains(game("Maps/DM-Gone.unr") + QStringLiteral(": not there")));
  EXPECT_TRUE(missing.err.contains(path(QStringLiteral("work")) + QStringLiteral(": not in a game folder")));

  // Once B is gone, the file is A's again, as its list says.
  ASSERT_EQ(run({QStringLiteral("--uninstall"), QStringLiteral("B.zip")}).exitCode, 0);
  EXPECT_EQ(install({QStringLiteral("--owner"), game("Maps/DM-Shared.unr")}).out,
            game("Maps/DM-Shared.unr") + QStringLiteral(": A.zip\n"));
}

// The machine's game folders and the settings file in use, as a terminal asks for them: a
// Steam-style library and an installer-style folder both found, a look-alike not.
TEST_F(VorlundInstallTest, FindGamesNamesEachGameFolderAndWhereWordOfItCameFrom) {
  const QString home = path(QStringLiteral("home"));
  const QString steamGame = home + QStringLiteral("/.local/share/Steam/steamapps/common/UT");
  const QString installed = home + QStringLiteral("/.local/share/OldUnreal/UnrealTournament");
  for (const QString& game : {steamGame, installed})
    for (const char* file :
         {"System/Core.u", "System/Engine.u", "System/Botpack.u", "System64/ucc-bin-amd64"})
      writeFile(game + QLatin1Char('/') + QLatin1String(file), "x");
  writeFile(home + QStringLiteral("/.local/share/Steam/steamapps/appmanifest_13240.acf"),
            "\"installdir\" \"UT\"");
  // A look-alike that Heroic names: maps, no core packages.
  writeFile(
      home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store/installed.json"),
      "{\"installed\":[{\"install_path\":\"" + QFile::encodeName(path(QStringLiteral("game"))) + "\"}]}");

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  environment.remove(QStringLiteral("XDG_DATA_HOME"));
  environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VORLUND_INSTALL_PATH),
                {QStringLiteral("--find-games"), QStringLiteral("--format"), QStringLiteral("tsv")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(
      QString::fromLocal8Bit(process.readAllStandardOutput()),
      installed + QStringLiteral("\tthe community installer's folder\tLinux x86-64 (System64)\n") +
          steamGame + QStringLiteral("\tSteam (") + home +
          QStringLiteral("/.local/share/Steam/steamapps/appmanifest_13240.acf)\tLinux x86-64 (System64)\n"));

  // Without any: said, exit 1.
  environment.insert(QStringLiteral("HOME"), path(QStringLiteral("work")));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VORLUND_INSTALL_PATH), {QStringLiteral("--find-games")});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("no Unreal Tournament folder found"));

  const Result shown = install(withSettings({QStringLiteral("--show-settings")}));
  EXPECT_EQ(shown.out, path(QStringLiteral("vorlund.ini")) + QStringLiteral("\n  given with --settings\n"));
}

}  // namespace
