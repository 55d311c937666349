// The check of game folders: packages found as the game finds them, what breaks play between a
// client and its servers (errors), and what an admin may want to know (notes). Each case is the
// smallest pair of folders that shows it.

#include "engine/package/package_check.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "engine/archive/uz_codec.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

class PackageCheckTest : public ::testing::Test {
 protected:
  QString client() const { return root.filePath(QStringLiteral("client")); }
  QString server() const { return root.filePath(QStringLiteral("server")); }
  // Both folders hold the game's own Core and Engine.
  void baseFolders() {
    for (const QString& folder : {client(), server()}) {
      QDir(folder).removeRecursively();
      writePackage(folder + "/System/Core.u", {}, 1);
      writePackage(folder + "/System/Engine.u", {"Core"}, 2);
    }
  }
  // The kinds of what a check of the client's folder finds, in order.
  QStringList clientKinds() const {
    QStringList kinds;
    for (const PackageCheck::Finding& finding : PackageCheck::check({client()}).findings)
      kinds << PackageCheck::kindName(finding.kind);
    return kinds;
  }
  static void withFlags(const QString& file, uint32_t flags) {
    QByteArray bytes = readFile(file);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
    writeFile(file, bytes);
  }
  QTemporaryDir root;
};

TEST_F(PackageCheckTest, RealWorldCases) {
  using PackageCheck::Kind;
  struct Case {
    const char* label;
    std::function<void()> setUp;
    QStringList lines;  // {C} and {S} stand for the client's and the server's folder
    int errors;
  };
  const Case cases[] = {
      {"a client and a server alike", [] {}, {}, 0},
      {"a map importing a texture package the server lacks",
       [&] {
         for (const QString& folder : {client(), server()})
           writePackage(folder + "/Maps/DM-A.unr", {"ATex"}, 4);
         writePackage(client() + "/Textures/ATex.utx", {"Core"}, 5);
         writePackage(client() + "/Textures/Fire.utx", {}, 6);
       },
       {"{S}/Maps/DM-A.unr needs ATex, found nowhere in {S}", "{S} lacks 2 packages of {C}:",
        "  Textures/ATex.utx (needed by Maps/DM-A.unr)", "  Textures/Fire.utx"},
       2},
      {"a texture package importing Fire, its own name and a group of its own",
       [&] {
         for (const QString& folder : {client(), server()}) {
           writePackage(folder + "/Textures/Fire.u", {}, 7);
           writePackage(folder + "/Textures/Lava.utx", {"Fire", "Lava", "Engine"}, 8);
         }
       },
       {"Textures/Fire.u is on no search path of {C}: the game will not find it",
        "{C}/Textures/Lava.utx needs Fire, found nowhere in {C}",
        "Textures/Fire.u is on no search path of {S}: the game will not find it",
        "{S}/Textures/Lava.utx needs Fire, found nowhere in {S}"},
       2},
      {"twins across type folders that differ in letter case",
       [&] {
         writePackage(client() + "/Textures/XC_Orb.utx", {}, 9);
         writePackage(client() + "/textures/xc_orb.UTX", {}, 10);
       },
       {"{C}: Textures/XC_Orb.utx and textures/xc_orb.UTX differ only in letter case or composition",
        "textures/xc_orb.UTX is on no search path of {C}: the game will not find it",
        "{S} lacks 1 package of {C}:", "  Textures/XC_Orb.utx"},
       1},
      {"a map whose export table is cut short",
       [&] {
         const QByteArray map = packageBytes(QStringLiteral("DM-Cut"), {"Engine"}, 11, 69, true);
         for (const QString& folder : {client(), server()}) {
           ASSERT_TRUE(QDir().mkpath(folder + "/Maps"));
           writeFile(folder + "/Maps/DM-Cut.unr", map.left(map.size() - 1));
         }
       },
       {"{C}/Maps/DM-Cut.unr is not a readable package (an export table larger than the file)",
        "{S}/Maps/DM-Cut.unr is not a readable package (an export table larger than the file)"},
       2},
      {"packages older than file version 68 of two GUIDs",
       [&] {
         writePackage(client() + "/System/Old.u", {}, 12, 63);
         writePackage(server() + "/System/Old.u", {}, 13, 63);
       },
       {"System/Old.u differs between {C} (GUID 0C0D0E0F101112131415161718191A1B) and {S} (GUID "
        "0D0E0F101112131415161718191A1B1C)"},
       1},
      {"a ServerSideOnly package of two GUIDs is a note",
       [&] {
         writePackage(client() + "/System/Admin.u", {}, 14);
         writePackage(server() + "/System/Admin.u", {}, 15);
         withFlags(server() + "/System/Admin.u", 0x0004);
       },
       {"System/Admin.u differs between {C} (GUID 0E0F101112131415161718191A1B1C1D) and {S} (GUID "
        "0F101112131415161718191A1B1C1D1E); it is ServerSideOnly, never sent to clients"},
       0},
      {"one name, two packages; the retail pair is not one",
       [&] {
         for (const QString& folder : {client(), server()}) {
           writePackage(folder + "/Textures/Untitled.utx", {}, 16);
           writePackage(folder + "/Sounds/Untitled.uax", {}, 17);
           writePackage(folder + "/Music/Credits.umx", {}, 18);
           writePackage(folder + "/Textures/credits.utx", {}, 19);
         }
       },
       {"{C}: Textures/Untitled.utx and Sounds/Untitled.uax: the game loads only one package named Untitled",
        "{S}: Textures/Untitled.utx and Sounds/Untitled.uax: the game loads only one package named Untitled"},
       2},
      {"a texture folder the game folder's own ini adds, and one where the game never looks",
       [&] {
         for (const QString& folder : {client(), server()}) {
           writeFile(folder + "/System/UnrealTournament.ini", "[Core.System]\r\nPaths=../MyTex/*.utx\r\n");
           writePackage(folder + "/MyTex/FooTex.utx", {}, 20);
           writePackage(folder + "/System/007Tex.utx", {}, 21);
           writePackage(folder + "/Maps/DM-Bond.unr", {"FooTex", "007Tex"}, 22);
         }
       },
       {"System/007Tex.utx is on no search path of {C}: the game will not find it",
        "{C}/Maps/DM-Bond.unr needs 007Tex, found nowhere in {C}",
        "System/007Tex.utx is on no search path of {S}: the game will not find it",
        "{S}/Maps/DM-Bond.unr needs 007Tex, found nowhere in {S}"},
       2},
  };
  for (const Case& c : cases) {
    baseFolders();
    c.setUp();
    const PackageCheck::Report report = PackageCheck::check({client(), server()});
    QStringList expected = c.lines;
    expected.replaceInStrings(QStringLiteral("{C}"), client())
        .replaceInStrings(QStringLiteral("{S}"), server());
    EXPECT_EQ(report.textLines(), expected) << c.label;
    EXPECT_EQ(report.errors(), c.errors) << c.label;
    EXPECT_FALSE(report.unusable()) << c.label;
    // The same each time, for scripts that compare runs.
    EXPECT_EQ(PackageCheck::check({client(), server()}).tsvRows(), report.tsvRows()) << c.label;
  }
}

// A folder that is no game folder, or holds no package, is said in one line and nothing else:
// against it, every package of the other would seem lacking.
// Localisation files: each fault the game stumbles on, beside a file that has none of it.
TEST_F(PackageCheckTest, LocalisationFilesThatStopTheGameOrHideItsListAreNamed) {
  struct Case {
    const char* label;
    const char* file;  // below the game folder
    QByteArray bytes;
    QStringList kinds;  // the findings' kinds, in order
  };
  const QByteArray mutator = "[Public]\nObject=(Name=Core.Object,Class=Class,MetaClass=Engine.Mutator)\n";
  const Case cases[] = {
      {"a good one", "System/Good.int", mutator, {}},
      {"a good one in UTF-16",
       "System/Wide.int",
       QByteArray("\xFF\xFE", 2) + QByteArray("[\0P\0]\0\n\0", 8),
       {}},
      {"empty", "System/Empty.int", QByteArray(), {"int-empty"}},
      {"a byte-order mark only", "System/Bom.int", QByteArray("\xFF\xFE", 2), {"int-empty"}},
      {"an Object= without a Name",
       "System/NoName.int",
       "[Public]\nObject=(Name=,Class=Class,MetaClass=Engine.Mutator)\n",
       {"int-object-no-name"}},
      {"an Object= of a package not there",
       "System/Gone.int",
       "[Public]\nObject=(Name=InstaGibPlus9.Main,Class=Class,MetaClass=Engine.Mutator)\n",
       {"int-object-unresolved"}},
      {"an indented key",
       "System/Indented.int",
       "[Public]\n  Preferences=(Caption=\"X\")\n",
       {"int-indented-key"}},
      {"the same file in SystemLocalized", "SystemLocalized/Good.int", mutator, {"int-localized-twin"}},
  };
  for (const Case& c : cases) {
    baseFolders();
    writeFile(client() + "/System/Good.int", mutator);
    writeFile(client() + "/" + QString::fromUtf8(c.file), c.bytes);
    EXPECT_EQ(clientKinds(), c.kinds) << c.label;
  }
  // An empty .int stops the game: an error; an indented key is only a note.
  EXPECT_TRUE(PackageCheck::isError(PackageCheck::Kind::IntEmpty));
  EXPECT_FALSE(PackageCheck::isError(PackageCheck::Kind::IntIndentedKey));
}

// The ServerPackages= and ServerActors= lines of the ini the game reads, each fault that stops a
// server or its clients beside lines that have none.
TEST_F(PackageCheckTest, ServerLinesThatStopAServerOrItsClientsAreNamed) {
  struct Case {
    const char* label;
    QByteArray lines;  // of [Engine.GameEngine]
    QStringList kinds;
  };
  const Case cases[] = {
      {"good lines", "ServerPackages=Core\nServerActors=Engine.Something\n", {}},
      {"lines of another section", "[Other]\nServerPackages=Gone\n", {}},
      {"a package not there", "ServerPackages=InstaGibPlus9\n", {"server-line-missing"}},
      {"an actor of a package not there", "ServerActors=MapVoteLA13.BDBMapVote\n", {"server-line-missing"}},
      {"a file ending", "ServerPackages=Core.u\n", {"server-line-file-ending"}},
      {"named twice", "ServerPackages=Core\nServerPackages=core\n", {"server-line-duplicate"}},
      {"server-side only", "ServerPackages=ServerOnly\n", {"server-line-server-only"}},
      {"not downloadable", "ServerPackages=Local\n", {"server-line-no-download"}},
  };
  for (const Case& c : cases) {
    baseFolders();
    withFlags(client() + "/System/Core.u", UnrealPackage::kAllowDownload);
    writePackage(client() + "/System/ServerOnly.u", {"Core"}, 7);
    withFlags(client() + "/System/ServerOnly.u",
              UnrealPackage::kAllowDownload | UnrealPackage::kServerSideOnly);
    writePackage(client() + "/System/Local.u", {"Core"}, 8);
    withFlags(client() + "/System/Local.u", 0);
    writeFile(client() + "/System/UnrealTournament.ini", "[Engine.GameEngine]\n" + c.lines);
    EXPECT_EQ(clientKinds(), c.kinds) << c.label;
  }
  // Only a line that stops a server is an error.
  EXPECT_TRUE(PackageCheck::isError(PackageCheck::Kind::ServerLineMissing));
  EXPECT_FALSE(PackageCheck::isError(PackageCheck::Kind::ServerLineDuplicate));
}

// Every object a package takes from another must be an export of the package the game loads under
// that name, at its path and of its class; one that is not stops a server that loads the importer.
TEST_F(PackageCheckTest, AnImportThePackageLoadedUnderItsNameDoesNotExportIsAnError) {
  struct Case {
    const char* label;
    std::vector<PackageObject> imports;  // of Maps/DM-Foo.unr
    QStringList kinds;
  };
  const Case cases[] = {
      {"exported", {{"FooTex.Wall.Brick", "Texture"}, {"Untitled.007.archives4", "Sound"}}, {}},
      {"letter case aside", {{"footex.WALL.brick", "texture"}}, {}},
      {"not exported", {{"FooTex.Wall.Stone", "Texture"}}, {"import-unresolved"}},
      {"outside its group", {{"FooTex.Brick", "Texture"}}, {"import-unresolved"}},
      {"of another class", {{"FooTex.Wall.Brick", "Sound"}}, {"import-unresolved"}},
      {"a sound the package of that name lacks",
       {{"Untitled.007.archives5", "Sound"}},
       {"import-unresolved"}},
      {"a package not there: a need", {{"Gone.Thing", "Texture"}}, {"unmet-need"}},
      {"a damaged package: said as such", {{"Broken.Thing", "Texture"}}, {"damaged"}},
      // The game's own packages hold native classes in no table.
      {"the game's own", {{"Botpack.NativeOnly", "Class"}}, {}},
  };
  for (const Case& c : cases) {
    baseFolders();
    writePackage(client() + "/System/Botpack.u", {"Core"}, 3);
    writeFile(client() + "/Textures/FooTex.utx",
              packageWithObjects("FooTex", {{"Wall.Brick", "Texture"}}, {}, 10));
    writeFile(client() + "/Sounds/Untitled.uax",
              packageWithObjects("Untitled", {{"007.archives4", "Sound"}}, {}, 11));
    if (c.imports.front().path.startsWith("Broken"))
      writeFile(client() + "/Textures/Broken.utx", packageBytes("Broken", {}, 12).left(40));
    writeFile(client() + "/Maps/DM-Foo.unr",
              packageWithObjects("DM-Foo", {{"MyLevel", "Level"}}, c.imports, 13));
    EXPECT_EQ(clientKinds(), c.kinds) << c.label;
  }
  writeFile(client() + "/Maps/DM-Foo.unr",
            packageWithObjects("DM-Foo", {},
                               {{"FooTex.Wall.Stone", "Texture"}, {"FooTex.Wall.Moss", "Texture"}}, 13));
  const PackageCheck::Report report = PackageCheck::check({client()});
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].text,
            client() +
                "/Maps/DM-Foo.unr imports FooTex.Wall.Stone, FooTex.Wall.Moss, which "
                "Textures/FooTex.utx does not export: the server would fail to load DM-Foo");
  EXPECT_EQ(report.errors(), 1);
}

// Grouped for the window: each folder once, with its counts, its errors before its notes.
TEST_F(PackageCheckTest, FindingsGroupByFolderWithErrorsFirst) {
  baseFolders();
  writePackage(client() + "/Maps/DM-A.unr", {"Core", "Gone"}, 4);           // an unmet need: an error
  writePackage(client() + "/Textures/Spare.utx", {}, 5);                    // the server lacks it: a note
  writeFile(client() + "/System/Indented.int", "[Public]\n  Key=Value\n");  // a note
  const QStringList lines = PackageCheck::check({client(), server()}).groupedLines();
  const QStringList expected{
      client() + ": 1 error(s), 1 note(s)",
      "  error: " + client() + "/Maps/DM-A.unr needs Gone, found nowhere in " + client(),
      "  note: " + client() +
          "/System/Indented.int line 2 starts with blanks: the game does not read that key",
      server() + ": 0 error(s), 2 note(s)",
      "  note: lacks Maps/DM-A.unr, which " + client() + " holds",
      "  note: lacks Textures/Spare.utx, which " + client() + " holds",
  };
  EXPECT_EQ(lines, expected);
}

// A map one folder down in Maps is loaded only where a search path names that folder.
TEST_F(PackageCheckTest, AMapInASubfolderNoPathReachesIsNamed) {
  baseFolders();
  writePackage(client() + "/Maps/Extra/DM-Deep.unr", {"Core"}, 6);
  const auto kinds = [this] {
    QStringList found;
    for (const PackageCheck::Finding& finding : PackageCheck::check({client()}).findings)
      found << PackageCheck::kindName(finding.kind) + ' ' + finding.path;
    return found;
  };
  EXPECT_EQ(kinds(), QStringList{"off-path Maps/Extra/DM-Deep.unr"});
  writeFile(client() + "/System/UnrealTournament.ini", "[Core.System]\nPaths=../Maps/Extra/*.unr\n");
  EXPECT_EQ(kinds(), QStringList{});
}

TEST_F(PackageCheckTest, AFolderThatIsNoGameFolderIsOneLine) {
  baseFolders();
  const QString typo = root.filePath(QStringLiteral("sever"));
  const QString empty = root.filePath(QStringLiteral("empty"));
  ASSERT_TRUE(QDir().mkpath(typo + "/Docs"));
  ASSERT_TRUE(QDir().mkpath(empty + "/Maps"));
  for (const auto& [folder, why] :
       {std::pair{typo,
                  QStringLiteral(" is no game folder: it has none of System, Maps, Textures, Sounds, Music")},
        std::pair{empty, QStringLiteral(" holds no Unreal package")}}) {
    const PackageCheck::Report report = PackageCheck::check({client(), folder});
    EXPECT_TRUE(report.unusable());
    EXPECT_EQ(report.textLines(), QStringList{folder + why});
  }
}

}  // namespace

namespace {

// A server's redirect folder: what clients may download has a .uz of the same version that is
// smaller than its package; what the folder holds besides is named.
TEST_F(PackageCheckTest, ARedirectFolderIsCheckedAgainstTheServersPackages) {
  baseFolders();
  const QString redirect = root.filePath(QStringLiteral("redirect"));
  ASSERT_TRUE(QDir().mkpath(redirect));
  const auto uzOf = [](const QString& file) {
    const QByteArray bytes = readFile(file);
    return UzCodec::encode(bytes, QFileInfo(file).fileName());
  };
  // Maps of some size, so that a .uz is smaller than its package.
  const auto bigMap = [&](const QString& name, uint8_t guid) {
    QByteArray map = packageBytes(name, {"Engine"}, guid);
    map.append(QByteArray(4000, 'x'));
    ASSERT_TRUE(QDir().mkpath(server() + "/Maps"));
    writeFile(server() + "/Maps/" + name + ".unr", map);
  };
  bigMap("DM-Good", 30);
  bigMap("DM-Missing", 31);
  bigMap("DM-Stale", 32);
  bigMap("CTF-Face", 34);  // the game's own map: every client has it, no .uz is missing
  bigMap("DM-Case", 35);
  writeFile(redirect + "/dm-case.unr.uz", uzOf(server() + "/Maps/DM-Case.unr"));
  writeFile(redirect + "/DM-Good.unr.uz", uzOf(server() + "/Maps/DM-Good.unr"));
  writeFile(redirect + "/DM-Stale.unr.uz",
            UzCodec::encode(packageBytes("DM-Stale", {}, 33) + QByteArray(4000, 'x'), "DM-Stale.unr"));
  writeFile(redirect + "/Engine.u.uz", uzOf(server() + "/System/Engine.u"));  // larger than the tiny package
  writeFile(redirect + "/Core.u.uz", "damaged");
  writeFile(redirect + "/DM-Gone.unr.uz", uzOf(server() + "/Maps/DM-Good.unr"));
  const PackageCheck::Report report = PackageCheck::check({server()}, {}, redirect);
  const QStringList expected{
      redirect + "/Core.u.uz does not decode (not a .uz file (no signature))",
      redirect + "/Engine.u.uz is not smaller than Engine.u: clients before patch 469 cannot load it",
      redirect + "/DM-Missing.unr.uz is missing: clients lacking DM-Missing.unr cannot download it",
      redirect + "/DM-Stale.unr.uz is another version (GUID 2122232425262728292A2B2C2D2E2F30) than " +
          server() + "/Maps/DM-Stale.unr (GUID 202122232425262728292A2B2C2D2E2F)",
      redirect + "/DM-Gone.unr.uz is of no package of the game folders",
      redirect +
          "/dm-case.unr.uz is named in another letter case than DM-Case.unr: a web server that tells "
          "letter cases apart does not find DM-Case.unr.uz for the clients",
  };
  QStringList lines = report.textLines();
  lines.sort();
  QStringList sorted = expected;
  sorted.sort();
  EXPECT_EQ(lines, sorted);
  EXPECT_EQ(report.errors(), 5);
}

}  // namespace
