// Installs that know their packages: what a package needs and finds nowhere is named (and the
// archive goes in), and an archive that would change the version (GUID) of a package already
// there is kept, unless the user allows it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/package/unreal_package.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

class PackageGuardTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(game() + "/System"));
    writePackage(game() + "/System/Core.u", {}, 1);
    writePackage(game() + "/System/Engine.u", {"Core"}, 2);
  }
  struct Outcome {
    QStringList events;
    bool stayed;
  };
  Outcome install(const QString& archive, const std::vector<ZipEntry>& entries, bool allow = false) {
    writeZip(path("source/") + archive, entries);
    RunSettings s = settings(ArchiveMode::Delete, false);
    s.allowPackageVersionChange = allow;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    return {observer.events, QFile::exists(path("source/") + archive)};
  }
};

ZipEntry package(const char* name, const QStringList& needs, uint8_t guid) {
  return {name, packageBytes(QString::fromUtf8(name).section('.', 0, 0), needs, guid)};
}

// Real-world cases, each the smallest folders and archives that show it, run for real and as a
// dry run: the dry run says what the real run does (the same archives kept, for the same reasons,
// and the same needs), and writes nothing. "GAME" and "NET" stand for the two game folders.
TEST_F(PackageGuardTest, OneDecisionForTheRunWithPackagesFoundAsTheGameFindsThem) {
  const QString kGuidChange = "; players and servers holding the old one could no longer play together";
  struct Case {
    const char* label;
    bool network;
    std::function<void()> setUp;
    QStringList kept;   // "ARCHIVE kept: why"
    QStringList needs;  // the lines of needs and imports found nowhere, said once the run is over
  };
  const QString source = path("source/");
  // A map in a.zip that imports FooTex.Wall.Stone, where the game folder's FooTex has only Wall.Brick.
  const auto mapOfATextureNotThere = [&] {
    writeFile(game() + "/Textures/FooTex.utx",
              packageWithObjects("FooTex", {{"Wall.Brick", "Texture"}}, {}, 32));
    writeZip(source + "a.zip",
             {{"DM-F.unr", packageWithObjects("DM-F", {}, {{"FooTex.Wall.Stone", "Texture"}}, 33)}});
  };
  const Case cases[] = {
      {"a map whose textures come in an archive after it",
       false,
       [&] {
         writeZip(source + "a-map.zip", {package("DM-Bond.unr", {"Engine", "007Tex"}, 20)});
         writeZip(source + "b-tex.zip", {package("007Tex.utx", {"Core"}, 21)});
       },
       {},
       {}},
      {"needs found nowhere, one line for both folders",
       true,
       [&] {
         writeZip(source + "dm-x.zip", {package("DM-X.unr", {"XTex", "Botpack"}, 9)});
       },
       {},
       {"DM-X.unr (dm-x.zip) needs Botpack, XTex, found neither in the run nor in GAME, NET"}},
      {"an old version on the server keeps the new one out of the client too",
       true,
       [&] {
         writePackage(net() + "/Maps/DM-V.unr", {}, 1);
         writeZip(source + "v.zip", {package("DM-V.unr", {}, 2)});
       },
       {"v.zip kept: it would replace Maps/DM-V.unr by a package with another GUID in NET" + kGuidChange},
       {}},
      {"two versions in one batch: the first one goes everywhere",
       true,
       [&] {
         writeZip(source + "a.zip", {package("DM-W.unr", {}, 3)});
         writeZip(source + "b.zip", {package("DM-W.unr", {}, 4)});
       },
       {"b.zip kept: it would replace Maps/DM-W.unr by a package with another GUID in GAME" + kGuidChange},
       {}},
      {"a sound package named as a texture package there",
       false,
       [&] {
         writePackage(game() + "/Textures/Untitled.utx", {}, 3);
         writeZip(source + "s.zip", {package("Untitled.uax", {}, 4)});
       },
       {"s.zip kept: it would add Sounds/Untitled.uax beside Textures/Untitled.utx; the game loads only one "
        "package named Untitled"},
       {}},
      {"a texture folder the game folder's own ini adds",
       false,
       [&] {
         writeFile(game() + "/System/UnrealTournament.ini",
                   "[Engine.Engine]\r\nPaths=../Nowhere/*.utx\r\n[Core.System]\r\nPaths=../System/*.u\r\n"
                   "Paths=..\\MyTex\\*.utx\r\n");
         writePackage(game() + "/mytex/FooTex.utx", {}, 5);
         writeZip(source + "f.zip", {package("DM-F.unr", {"FooTex"}, 6)});
       },
       {},
       {}},
      {"a texture package where the game never looks for one",
       false,
       [&] {
         writePackage(game() + "/System/007Tex.utx", {}, 5);
         writePackage(game() + "/Maps/XTex.utx", {}, 7);
         writeZip(source + "b.zip", {package("DM-B.unr", {"007Tex", "XTex"}, 6)});
       },
       {},
       {"DM-B.unr (b.zip) needs 007Tex, XTex, found neither in the run nor in GAME"}},
      {"a map importing a sound the run's package of that name lacks",
       true,
       [&] {
         writeZip(source + "a.zip",
                  {{"DM-U.unr", packageWithObjects("DM-U", {}, {{"Untitled.007.archives4", "Sound"}}, 30)},
                   {"Untitled.uax", packageWithObjects("Untitled", {{"007.archives3", "Sound"}}, {}, 31)}});
       },
       {},
       {"DM-U.unr (a.zip) imports Untitled.007.archives4, which Untitled.uax in GAME, NET does not export: "
        "the server would fail to load DM-U"}},
      {"a texture the package already there lacks, brought by a later archive of the run",
       false,
       [&] {
         mapOfATextureNotThere();
         writeZip(
             source + "b.zip",
             {{"FooTex.utx", packageWithObjects(
                                 "FooTex", {{"Wall.Brick", "Texture"}, {"Wall.Stone", "Texture"}}, {}, 32)}});
       },
       {},
       {}},
      {"a texture the package already there lacks",
       false,
       [&] { mapOfATextureNotThere(); },
       {},
       {"DM-F.unr (a.zip) imports FooTex.Wall.Stone, which FooTex.utx in GAME does not export: the server "
        "would "
        "fail to load DM-F"}},
      {"a package of another GUID inside an inner archive",
       false,
       [&] {
         const QString inner = path("inner.zip");
         writeZip(inner, {package("Engine.u", {"Core"}, 77)});
         writeZip(source + "outer.zip", {{"patch.zip", readFile(inner)}});
       },
       {"outer.zip kept: it would replace System/Engine.u by a package with another GUID" + kGuidChange},
       {}},
  };
  const auto named = [this](QStringList lines) {
    lines.replaceInStrings("GAME", game()).replaceInStrings("NET", net());
    return lines;
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {true, false}) {
      for (const char* folder : {"source", "game", "net"}) QDir(path(folder)).removeRecursively();
      SetUp();
      ASSERT_TRUE(QDir().mkpath(net() + "/System"));
      writePackage(net() + "/System/Core.u", {}, 1);
      writePackage(net() + "/System/Engine.u", {"Core"}, 2);
      c.setUp();
      const QStringList before = filesBesideBackups(game()) + filesBesideBackups(net());
      RunSettings s = settings(ArchiveMode::Delete, c.network);
      s.dryRun = dryRun;
      RecordingObserver observer;
      InstallRun(s, SessionTotals{}, observer).run();
      EXPECT_EQ(observer.only("line:").filter(" kept: "), named(c.kept))
          << c.label << (dryRun ? " (dry run)" : "") << "\n"
          << observer.events.join('\n').toStdString();
      EXPECT_EQ(observer.only("line:").filter(QRegularExpression(" (needs|imports) ")), named(c.needs))
          << c.label << (dryRun ? " (dry run)" : "");
      if (dryRun) {
        EXPECT_EQ(filesBesideBackups(game()) + filesBesideBackups(net()), before) << c.label;
        continue;
      }
      // What was kept stays in the source folder; what went in is the same in both folders.
      QStringList stayed;
      for (const QString& line : named(c.kept)) stayed << line.section(' ', 0, 0);
      EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), stayed) << c.label;
      if (c.network) {
        for (const QString& file : filesBesideBackups(game()))
          if (!file.startsWith("System/")) {
            EXPECT_EQ(readFile(game() + "/" + file), readFile(net() + "/" + file))
                << c.label << " " << file.toStdString();
          }
      }
    }
  }
}

// A native library (ELF header: class, byte order, machine) of `size` bytes.
QByteArray library(int elfClass, int machine, int size = 4096) {
  QByteArray bytes(
      "\x7f"
      "ELF",
      4);
  bytes.append(static_cast<char>(elfClass)).append('\x01').append('\x01');
  bytes.append(QByteArray(9, '\0'));
  bytes.append('\x03').append('\0');  // a shared object
  bytes.append(static_cast<char>(machine & 0xFF)).append(static_cast<char>(machine >> 8));
  bytes.append(QByteArray(size - bytes.size(), static_cast<char>(machine)));
  return bytes;
}

// A native library goes beside the build it is made for, read from its header: the 64-bit one's in
// System64, the aarch64 one's in SystemARM64, the 32-bit one's in System. One a game folder cannot
// load is left out there with a line, and the rest of its archive goes in, for real and in a dry run.
TEST_F(PackageGuardTest, ANativeLibraryGoesBesideItsBuildOrIsLeftOutWithALine) {
  const QByteArray x64 = library(2, 62), x86 = library(1, 3), arm = library(2, 183), sparc = library(2, 43);
  struct Case {
    const char* label;
    QStringList gameBuilds;  // of the game folder; the network folder has only System64's
    bool network;
    std::vector<ZipEntry> entries;
    QStringList installed;  // "System64/Foo.so", in the game folder
    const char* left;       // the line, or none
  };
  const Case cases[] = {
      {"a 64-bit library",
       {"System64/ucc-bin-amd64"},
       true,
       {{"linux64/Foo.so", x64}},
       {"System64/Foo.so"},
       nullptr},
      {"both of one name, each beside its build",
       {"System64/ucc-bin-amd64", "System/ucc-bin"},
       false,
       {{"lib32/Foo.so", x86}, {"lib64/Foo.so", x64}},
       {"System/Foo.so", "System64/Foo.so"},
       nullptr},
      {"an aarch64 library",
       {"SystemARM64/ucc-bin-arm64"},
       false,
       {{"Foo.so", arm}},
       {"SystemARM64/Foo.so"},
       nullptr},
      {"a folder of the Windows build only",
       {"System/UnrealTournament.exe"},
       false,
       {{"Foo.so", x64}},
       {},
       "Foo.so (a.zip) left out of GAME: a Linux x86-64 library, and it has no Linux x86-64 build "
       "(System64)"},
      {"a 32-bit library the network folder cannot load",
       {"System/ucc-bin"},
       true,
       {{"Foo.so", x86}},
       {"System/Foo.so"},
       "Foo.so (a.zip) left out of NET: a Linux x86 library, and it has no Linux x86 build (System)"},
      {"a library of no build of the game",
       {"System64/ucc-bin-amd64"},
       false,
       {{"Foo.so", sparc}},
       {},
       "Foo.so (a.zip) left out of GAME: a library for no build of the game (64-bit, little-endian, machine "
       "43)"},
      {"no library at all",
       {"System64/ucc-bin-amd64"},
       false,
       {{"Foo.so", "#!/bin/sh\n"}},
       {},
       "Foo.so (a.zip) left out of GAME: not a Linux library"},
  };
  for (const Case& c : cases)
    for (const bool dryRun : {true, false}) {
      for (const char* folder : {"source", "game", "net"}) QDir(path(folder)).removeRecursively();
      SetUp();
      for (const QString& build : c.gameBuilds) writeFile(game() + "/" + build, "x");
      writePackage(net() + "/System/Core.u", {}, 1);
      writeFile(net() + "/System64/ucc-bin-amd64", "x");
      std::vector<ZipEntry> entries = c.entries;
      entries.push_back(package("DM-A.unr", {}, 3));
      writeZip(path("source/a.zip"), entries);
      RunSettings s = settings(ArchiveMode::Delete, c.network);
      s.dryRun = dryRun;
      RecordingObserver observer;
      InstallRun(s, SessionTotals{}, observer).run();
      const std::string label = std::string(c.label) + (dryRun ? " (dry run)" : "");
      QStringList left;
      if (c.left) left << QString::fromLatin1(c.left).replace("GAME", game()).replace("NET", net());
      EXPECT_EQ(observer.only("line:").filter(" left out of "), left)
          << label << "\n"
          << observer.events.join('\n').toStdString();
      if (dryRun) continue;
      // The rest of the archive went in, and the archive went its way.
      EXPECT_FALSE(QFile::exists(path("source/a.zip"))) << label;
      EXPECT_TRUE(QFile::exists(game() + "/Maps/DM-A.unr")) << label;
      QStringList libraries;
      for (const QString& file : filesBesideBackups(game()))
        if (file.endsWith(".so")) libraries << file;
      EXPECT_EQ(libraries, c.installed) << label;
      for (const QString& file : c.installed)
        EXPECT_EQ(readFile(game() + "/" + file), file.startsWith("System/")     ? x86
                                                 : file.startsWith("System64/") ? x64
                                                                                : arm)
            << label << " " << file.toStdString();
      if (c.network) {
        EXPECT_TRUE(QFile::exists(net() + "/Maps/DM-A.unr")) << label;
        QStringList expected{"Maps/DM-A.unr", "System/Core.u", "System64/ucc-bin-amd64"};
        for (const QString& file : c.installed)
          if (file.startsWith("System64/")) expected << file;
        expected.sort();
        // Nothing staged for it is left behind either.
        QStringList there = filesBesideBackups(net());
        there.sort();
        EXPECT_EQ(there, expected) << label;
      }
    }
}

// A server's clients download what its ServerPackages lines name: an install of a mutator's code
// package into a network folder says the line the ini the game reads there would need (the old
// version's line, where one is there, in its place); the ini is only read, and the local folder,
// a package clients never get, and a map get no such line.
TEST_F(PackageGuardTest, AServerIsToldTheServerPackagesLineItsNewCodePackageNeeds) {
  const QByteArray ini =
      "[Engine.GameEngine]\r\nServerPackages=InstaGibPlus9\r\nServerPackages=SoldierSkins\r\n"
      "ServerActors=InstaGibPlus9.NewNetServer\r\nServerActors=InstaGibPlus95.Other\r\n";
  for (const bool dryRun : {true, false}) {
    for (const char* folder : {"source", "game", "net"}) QDir(path(folder)).removeRecursively();
    SetUp();
    writePackage(net() + "/System/Core.u", {}, 1);
    writeFile(net() + "/System/UnrealTournament.ini", ini);
    // A map-vote config naming the old version in another letter case.
    writeFile(net() + "/System/MapVote.ini",
              "[MapVoteLA13.BDBMapVote]\nCustomGame[0]=?Mutator=instagibplus9.Main\n");
    QByteArray serverOnly = packageBytes("ServerOnly", {"Core"}, 5);
    serverOnly[8] = static_cast<char>(UnrealPackage::kAllowDownload | UnrealPackage::kServerSideOnly);
    writeZip(path("source/igp.zip"), {package("InstaGibPlus_v11.u", {"Core"}, 3),
                                      package("MyMutator.u", {"Core"}, 4),
                                      {"ServerOnly.u", serverOnly},
                                      package("DM-A.unr", {"Core"}, 6)});
    RunSettings s = settings(ArchiveMode::Delete, true);
    s.dryRun = dryRun;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    const QString head = "line:igp.zip brings ";
    EXPECT_EQ(
        observer.events.filter(head),
        (QStringList{head + "InstaGibPlus_v11.u, which clients download; " + net() +
                         "/System/UnrealTournament.ini would need ServerPackages=InstaGibPlus9 (line 2) -> "
                         "ServerPackages=InstaGibPlus_v11; InstaGibPlus9 is named too in System/MapVote.ini "
                         "line 2, System/UnrealTournament.ini line 4",
                     head + "MyMutator.u, which clients download; " + net() +
                         "/System/UnrealTournament.ini would need + ServerPackages=MyMutator"}))
        << dryRun << "\n"
        << observer.events.join('\n').toStdString();
    EXPECT_EQ(readFile(net() + "/System/UnrealTournament.ini"), ini);
  }
}

// A Linux client of the 469 builds reads its search paths from the player's preference folder
// (~/.utpg/System/UnrealTournament.ini), not from its game folder: a map whose textures lie in a
// folder only that ini names installs without a needs line. A folder without a Linux build, or a
// player without that file, is read as before.
TEST_F(PackageGuardTest, ALinuxClientsPreferenceIniGivesItsSearchPaths) {
  struct Case {
    const char* label;
    bool linuxBuild;
    bool preferenceIni;
    bool needsSaid;
  };
  const Case cases[] = {
      {"a Linux client with its preference ini", true, true, false},
      {"no preference ini", true, false, true},
      {"no Linux build", false, true, true},
  };
  const QByteArray previousHome = qgetenv("HOME");
  for (const Case& c : cases) {
    for (const char* folder : {"source", "game", "net", "home"}) QDir(path(folder)).removeRecursively();
    SetUp();
    qputenv("HOME", QFile::encodeName(path("home")));
    if (c.linuxBuild) writeFile(game() + "/System64/ucc-bin-amd64", "program");
    if (c.preferenceIni)
      writeFile(path("home/.utpg/System/UnrealTournament.ini"),
                "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.unr\nPaths=../HDTex/*.utx\n");
    writePackage(game() + "/HDTex/FooTex.utx", {"Core"}, 5);
    const Outcome outcome = install("foo.zip", {package("DM-Foo.unr", {"Core", "FooTex"}, 6)});
    EXPECT_EQ(outcome.events.filter("needs FooTex").size(), c.needsSaid ? 1 : 0)
        << c.label << "\n"
        << outcome.events.join('\n').toStdString();
  }
  qputenv("HOME", previousHome);
}

TEST_F(PackageGuardTest, APackageOfAnotherGuidIsKeptOutUnlessAllowedAndTheSameGuidReplaces) {
  const QByteArray engine = readFile(game() + "/System/Engine.u");
  const Outcome other = install("patch.zip", {package("Engine.u", {"Core", "Render"}, 77)});
  EXPECT_TRUE(other.stayed);
  EXPECT_EQ(readFile(game() + "/System/Engine.u"), engine);
  const QString kept = QStringLiteral(
      "patch.zip kept: it would replace System/Engine.u by a package with another GUID; players and servers "
      "holding "
      "the old one could no longer play together");
  EXPECT_TRUE(other.events.contains("message:" + kept)) << other.events.join('|').toStdString();
  EXPECT_TRUE(other.events.contains("line:" + kept));
  QFile::remove(path("source/patch.zip"));

  // Another build of the same package (same GUID) replaces it, as patches ship.
  const Outcome same = install("build.zip", {package("Engine.u", {"Core", "Render"}, 2)});
  EXPECT_FALSE(same.stayed);
  EXPECT_NE(readFile(game() + "/System/Engine.u"), engine);

  // Allowed by the user, another GUID replaces too.
  EXPECT_FALSE(install("allowed.zip", {package("Engine.u", {"Core"}, 78)}, true).stayed);
  // A file there that is no readable package may be replaced.
  writeFile(game() + "/System/Broken.u", "not a package");
  EXPECT_FALSE(install("fix.zip", {package("Broken.u", {"Core"}, 5)}).stayed);
}

}  // namespace

namespace {

// A package that declares more imports than any real one has (its file large enough to hold
// them, which zeros make small in a zip) is not read into memory: its archive is kept with one
// line, and the archive after it goes in. A dry run, which reads packages as they stream by and
// writes nothing, says the same.
TEST_F(PackageGuardTest, AHostilePackageKeepsItsArchiveAndTheNextOneGoesIn) {
  QByteArray hostile = packageBytes(QStringLiteral("DM-Evil"), {}, 9);
  const auto put32At = [&hostile](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) hostile[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put32At(28, static_cast<uint32_t>(UnrealPackage::kMaxImports) + 1);
  hostile.append(QByteArray(8 * 1024 * 1024, '\0'));
  for (const bool dryRun : {true, false}) {
    writeZip(path("source/a.zip"), {{"DM-Evil.unr", hostile}});
    writeZip(path("source/b.zip"), {package("DM-Fine.unr", {"Engine"}, 5)});
    RunSettings s = settings(ArchiveMode::Delete, false);
    s.dryRun = dryRun;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    EXPECT_TRUE(QFile::exists(path("source/a.zip"))) << dryRun;
    EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-Evil.unr")) << dryRun;
    EXPECT_EQ(QFile::exists(game() + "/Maps/DM-Fine.unr"), !dryRun);
    EXPECT_EQ(QFile::exists(path("source/b.zip")), dryRun);
    EXPECT_EQ(
        observer.only("line:a.zip kept: "),
        QStringList{"it would install Maps/DM-Evil.unr, which is not a readable package (too large a table)"})
        << dryRun << observer.events.join('|').toStdString();
  }
}

}  // namespace
