// vorlund-install as a user runs it: a real process over real archives, folders and settings file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <utility>

#include "cli/vorlund_install_fixture.h"
#include "engine/files/folder_lock.h"
#include "support/archive_builders.h"
#include "support/package_builder.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"

namespace {

TEST_F(VorlundInstallTest, UsageErrorsAndUnreadableSettingsExitWithTwo) {
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* said;  // on standard error, or standard output for --help
  };
  const QString archive = path(QStringLiteral("source/pack.zip"));
  const Case cases[] = {
      {{}, 2, "no archive or folder given"},
      {{QStringLiteral("--frobnicate"), archive}, 2, "unknown option --frobnicate"},
      {{QStringLiteral("--settings")}, 2, "--settings needs a file"},
      {{QStringLiteral("--settings"), path(QStringLiteral("missing.ini")), archive},
       2,
       "cannot read the settings file"},
      {{QStringLiteral("--help")}, 0, "Usage: vorlund-install"},
  };
  for (const Case& c : cases) {
    const Result result = install(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.said;
    EXPECT_TRUE((result.err + result.out).contains(QString::fromUtf8(c.said))) << result.err.toStdString();
  }
}

// A folder is installed as "Extract Files " installs it: every good archive into the game folder
// and then moved, a damaged one named on standard error and left where it was.
TEST_F(VorlundInstallTest, AFolderIsInstalledAndADamagedArchiveStaysWithExitOne) {
  writeZip(path(QStringLiteral("source/pack.zip")), {entry("DM-Pack.unr"), entry("pack.utx")});
  writeFile(path(QStringLiteral("source/broken.zip")), "not a zip at all");
  writeFile(path(QStringLiteral("source/notes.txt")), "notes");

  const Result result = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(
      result.out.contains(QStringLiteral("DM-Pack.unr -> ") + path(QStringLiteral("game/Maps/DM-Pack.unr"))))
      << result.out.toStdString();
  EXPECT_TRUE(
      result.err.contains(path(QStringLiteral("source/broken.zip")) + QStringLiteral(": not installed in ")))
      << result.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("game")), (QStringList{"Maps/DM-Pack.unr", "Textures/pack.utx"}));
  EXPECT_EQ(filesIn(QStringLiteral("archive")), QStringList{"pack.zip"});
  EXPECT_EQ(filesIn(QStringLiteral("source")), (QStringList{"broken.zip", "notes.txt"}));
  const QString log = QString::fromLocal8Bit(readFile(path(QStringLiteral("work/UT_history.log"))));
  EXPECT_TRUE(log.startsWith(QStringLiteral("Vorlund Session Started on "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\r\npack.zip\r\n"))) << log.toStdString();
  EXPECT_TRUE(log.endsWith(QStringLiteral("Vorlund session over\r\n\r\n"))) << log.toStdString();
}

TEST_F(VorlundInstallTest, ADryRunPrintsThePlanAndWritesNothing) {
  const QString archive = path(QStringLiteral("source/pack.zip"));
  writeZip(archive, {entry("DM-Pack.unr")});
  const Result result = install(withSettings({QStringLiteral("--dry-run"), archive}));
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(
      result.out.contains(QStringLiteral("DM-Pack.unr -> ") + path(QStringLiteral("game/Maps/DM-Pack.unr"))));
  EXPECT_TRUE(result.out.contains(archive + QStringLiteral(": would be moved to ")));
  EXPECT_TRUE(result.out.contains(archive + QStringLiteral(": would be installed in ") +
                                  path(QStringLiteral("game"))));
  EXPECT_FALSE(result.out.contains(QStringLiteral(": installed in ")));
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList());
  EXPECT_EQ(filesIn(QStringLiteral("source")), QStringList{"pack.zip"});
  EXPECT_EQ(filesIn(QStringLiteral("work")), QStringList());  // no history log either

  // An archive folder that is gone: the real run's step would fail, and the dry run says so (exit 1).
  ASSERT_TRUE(QDir(path(QStringLiteral("archive"))).removeRecursively());
  for (const bool dryRun : {true, false}) {
    const Result stays = install(
        withSettings(dryRun ? QStringList{QStringLiteral("--dry-run"), archive} : QStringList{archive}));
    EXPECT_EQ(stays.exitCode, 1) << dryRun;
    EXPECT_TRUE(stays.err.contains(archive + QStringLiteral(": stays in the source folder: ")))
        << stays.err.toStdString();
    EXPECT_TRUE(QFile::exists(archive));
  }
  // The log names no step no archive had.
  const QString log = QString::fromLocal8Bit(readFile(path(QStringLiteral("work/UT_history.log"))));
  EXPECT_TRUE(log.contains(QStringLiteral("Vorlund session over"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Then moved to"))) << log.toStdString();
}

// Only regular files are archives: a FIFO given as a path is refused without being opened (an open
// for reading would wait for a writer for ever).
TEST_F(VorlundInstallTest, AFifoIsRefusedWithoutBeingOpened) {
  const QString fifo = path(QStringLiteral("source/feed.zip"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const Result result = install(withSettings({fifo}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(fifo + QStringLiteral(": not a file or folder")))
      << result.err.toStdString();

  // In a folder it is passed over, named, and the run does not end as if all were installed.
  writeZip(path(QStringLiteral("source/good.zip")), {entry("DM-Good.unr")});
  const Result folder = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_TRUE(folder.err.contains(QStringLiteral("feed.zip: skipped: a FIFO, not a file")))
      << folder.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("game/Maps/DM-Good.unr"))));
}

}  // namespace

namespace {

// An install that replaced files can be undone from the terminal, byte for byte; undoing where
// there is nothing to undo says so and exits with 1.
TEST_F(VorlundInstallTest, UndoPutsBackWhatTheNewestRunReplaced) {
  writeFile(path(QStringLiteral("game/Maps/DM-Pack.unr")), "the map before");
  writeZip(path(QStringLiteral("source/pack.zip")), {entry("DM-Pack.unr"), entry("pack.utx")});
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source"))})).exitCode, 0);
  EXPECT_NE(readFile(path(QStringLiteral("game/Maps/DM-Pack.unr"))), QByteArray("the map before"));

  const Result undone = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
  EXPECT_TRUE(undone.out.contains(QStringLiteral("1 added files removed, 1 replaced files put back")))
      << undone.out.toStdString();
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-Pack.unr"))), QByteArray("the map before"));
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList{"Maps/DM-Pack.unr"});

  const Result nothing = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_TRUE(nothing.err.contains(QStringLiteral("holds no Vorlund backup"))) << nothing.err.toStdString();
}

}  // namespace

namespace {

// Two runs into one game folder started in the same second (a server script installing one
// archive per call) each keep the originals they replaced, and both can be undone.
TEST_F(VorlundInstallTest, TwoRunsIntoOneGameFolderInOneSecondKeepTheirOwnOriginals) {
  writeFile(path(QStringLiteral("game/Maps/DM-A.unr")), "A before");
  writeFile(path(QStringLiteral("game/Maps/DM-B.unr")), "B before");
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("source2"))));
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-A.unr", "A new"}});
  writeZip(path(QStringLiteral("source2/b.zip")), {{"DM-B.unr", "B new"}});
  QProcess first, second;
  for (auto [process, folder] : {std::pair{&first, "source"}, std::pair{&second, "source2"}}) {
    process->setWorkingDirectory(path(QStringLiteral("work")));
    process->start(QStringLiteral(VORLUND_INSTALL_PATH), withSettings({path(QString::fromUtf8(folder))}));
  }
  for (QProcess* process : {&first, &second}) {
    ASSERT_TRUE(process->waitForFinished(30000));
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  }
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-A.unr"))), QByteArray("A new"));
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-B.unr"))), QByteArray("B new"));

  for (int undo = 0; undo < 2; ++undo) {
    const Result undone = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
    EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    EXPECT_TRUE(undone.out.contains(QStringLiteral("0 added files removed, 1 replaced files put back")))
        << undone.out.toStdString();
  }
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-A.unr"))), QByteArray("A before"));
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-B.unr"))), QByteArray("B before"));
}

// Every way an archive can stay, or a run be refused, exits with 1 and says why in words on
// standard error, naming the archive.
TEST_F(VorlundInstallTest, EveryArchiveThatStaysOrRunRefusedExitsWithOneAndSaysWhy) {
  const QString archive = path(QStringLiteral("source/pack.zip"));
  writeZip(archive, {entry("DM-Pack.unr")});
  {
    // Another run holds the source folder.
    const FolderLock other(path(QStringLiteral("source")));
    ASSERT_TRUE(other.held());
    const Result refused = install(withSettings({path(QStringLiteral("source"))}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Another Vorlund run is using this folder")))
        << refused.err.toStdString();
    EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList());
  }
  // The archive step fails: a read-only archive in Delete mode.
  writeSettings("Delete");
  QFile::setPermissions(archive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  const Result readOnly = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_TRUE(readOnly.err.contains(QStringLiteral("error 75 check for ead only file")))
      << readOnly.err.toStdString();
  EXPECT_TRUE(readOnly.err.contains(archive + QStringLiteral(": stays in the source folder: ") + archive +
                                    QStringLiteral(": the file is read-only")))
      << readOnly.err.toStdString();
  EXPECT_TRUE(QFile::exists(archive));
}

// A network folder that is no game folder is named once, with why, not as a bare number per
// archive; the archives stay.
TEST_F(VorlundInstallTest, ANetworkFolderThatIsNoGameFolderIsNamedOnceWithWhy) {
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("plain"))));
  writeFile(path(QStringLiteral("vorlund.ini")),
            "[Program Settings]\nLocal Install=True\nNetwork Install=True\n[Archive ]\nOption=Delete\n"
            "[local UT Folder]\npath=" +
                QFile::encodeName(path(QStringLiteral("game"))) +
                "\n[Network Folders]\npath0=" + QFile::encodeName(path(QStringLiteral("plain"))) + "\n");
  writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
  writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
  const Result result = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(result.exitCode, 1);
  const QString named = QStringLiteral("The network folder ") + path(QStringLiteral("plain")) +
                        QStringLiteral(" is not an Unreal Tournament folder");
  EXPECT_EQ(result.err.count(named), 1) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(QStringLiteral("error ? 76"))) << result.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("source")), (QStringList{"a.zip", "b.zip"}));
  EXPECT_EQ(
      QDir(path(QStringLiteral("plain"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList());
}

// The log of a run is what the window writes for it: the archive folder with its trailing "/"
// once an archive step ran.
TEST_F(VorlundInstallTest, TheLogNamesTheArchiveFolderAsTheWindowDoes) {
  writeZip(path(QStringLiteral("source/pack.zip")), {entry("DM-Pack.unr")});
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source"))})).exitCode, 0);
  const QByteArray log = readFile(path(QStringLiteral("work/UT_history.log")));
  EXPECT_TRUE(
      log.contains("\r\nThen moved to " + QFile::encodeName(path(QStringLiteral("archive"))) + "/\r\n"))
      << log.toStdString();
}

// A name no archive may give (a line break and a forged line after it) is refused, and what is
// printed escapes it: no line of the output is one the archive wrote.
TEST_F(VorlundInstallTest, NamesArePrintedEscapedAndForgeNoLine) {
  const QString archive = path(QStringLiteral("source/forge.7z"));
  write7z(archive, {{"x\nfake.zip: installed in ELSEWHERE.unr", "x"}});
  const Result result = install(withSettings({archive}));
  EXPECT_EQ(result.exitCode, 1);
  for (const QString& line : (result.out + result.err).split(QLatin1Char('\n')))
    EXPECT_FALSE(line.startsWith(QLatin1String("fake.zip"))) << line.toStdString();
  EXPECT_TRUE(result.err.contains(QStringLiteral("x\\nfake.zip"))) << result.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList());
}

// Undo that could not put a file back says which and why, keeps the backup, and exits with 1.
TEST_F(VorlundInstallTest, UndoThatCouldNotPutAFileBackExitsWithOne) {
  writeFile(path(QStringLiteral("game/Maps/DM-Pack.unr")), "the map before");
  writeZip(path(QStringLiteral("source/pack.zip")), {entry("DM-Pack.unr")});
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source"))})).exitCode, 0);
  QDir(path(QStringLiteral("game/Maps"))).removeRecursively();
  const Result undone = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_EQ(undone.exitCode, 1);
  EXPECT_TRUE(undone.err.contains(QStringLiteral("not undone: Maps/DM-Pack.unr: could not be put back: ")))
      << undone.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("game/Vorlund-Backup"))));
}

}  // namespace

namespace {

// An archive folder that fills up keeps the archive where it was and says so in words (root only:
// a small file system is mounted for it).
TEST_F(VorlundInstallTest, AFullArchiveFolderKeepsTheArchiveAndSaysSo) {
  SmallDisk disk(path(QStringLiteral("archive")), 64 * 1024);
  if (!disk.active()) GTEST_SKIP() << disk.why().toStdString();
  const QString archive = path(QStringLiteral("source/big.zip"));
  writeZip(archive, {{"DM-Big.unr", QByteArray(256 * 1024, 'B'), true}});
  const Result result = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(
      result.err.contains(archive + QStringLiteral(": stays in the source folder: archive folder full: ")) &&
      result.err.contains(QStringLiteral("No space left on device")))
      << result.err.toStdString();
  EXPECT_TRUE(QFile::exists(archive));
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList{"Maps/DM-Big.unr"});
}

}  // namespace

namespace {

// Two runs started at once on one source folder: one installs, or both in turn; the other is
// refused with words and exit 1. Every archive ends in the archive folder exactly once.
TEST_F(VorlundInstallTest, TwoRunsOnOneSourceFolderAtOnceLoseNothing) {
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"})
    writeZip(path(QStringLiteral("source/") + QLatin1String(name)),
             {{QByteArray("DM-") + name + ".unr", QByteArray(200 * 1024, name[0])}});
  QProcess first, second;
  for (QProcess* process : {&first, &second}) {
    process->setWorkingDirectory(path(QStringLiteral("work")));
    process->start(QStringLiteral(VORLUND_INSTALL_PATH), withSettings({path(QStringLiteral("source"))}));
  }
  for (QProcess* process : {&first, &second}) {
    ASSERT_TRUE(process->waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(process->exitCode() == 0 ||
                (process->exitCode() == 1 &&
                 err.contains(QStringLiteral("Another Vorlund run is using this folder"))))
        << process->exitCode() << err.toStdString();
  }
  EXPECT_EQ(filesIn(QStringLiteral("archive")), (QStringList{"a.zip", "b.zip", "c.zip", "d.zip"}));
  EXPECT_EQ(filesIn(QStringLiteral("source")), QStringList());
  EXPECT_EQ(filesIn(QStringLiteral("game")), (QStringList{"Maps/DM-a.zip.unr", "Maps/DM-b.zip.unr",
                                                          "Maps/DM-c.zip.unr", "Maps/DM-d.zip.unr"}));
}

}  // namespace

namespace {

// --check reads a client's and a server's game folders: errors exit 1, notes alone 0, a folder
// that is no game folder 2 with one line; the same findings each time, as lines for a person or
// tab-separated for scripts.
TEST_F(VorlundInstallTest, CheckNamesWhatBreaksPlayBetweenAClientAndItsServer) {
  const QString client = path(QStringLiteral("client")), server = path(QStringLiteral("server"));
  for (const QString& folder : {client, server}) {
    writePackage(folder + "/System/Core.u", {}, 1);
    writePackage(folder + "/Textures/ATex.utx", {"Core"}, 3);
  }
  writePackage(client + "/System/Engine.u", {"Core"}, 2);
  writePackage(server + "/System/Engine.u", {"Core"}, 9);
  const Result clean = install({QStringLiteral("--check"), client});
  EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString();
  EXPECT_EQ(clean.out, QString());

  // Only a note: a package the server lacks and nothing there needs.
  writePackage(client + "/Textures/Spare.utx", {}, 4);
  const Result note = install({QStringLiteral("--check"), client});
  EXPECT_EQ(note.exitCode, 0);

  writePackage(client + "/Maps/DM-A.unr", {"Engine", "ATex", "BTex"}, 4);
  ASSERT_TRUE(QDir().mkpath(client + "/Sounds"));
  writeFile(client + "/Sounds/broken.uax", "not a package");
  const Result found = install({QStringLiteral("--check"), client, server});
  EXPECT_EQ(found.exitCode, 1);
  const QStringList expected{
      client + "/Sounds/broken.uax is not a readable package (not a package)",
      client + "/Maps/DM-A.unr needs BTex, found nowhere in " + client,
      "System/Engine.u differs between " + client + " (GUID 02030405060708090A0B0C0D0E0F1011) and " + server +
          " (GUID 090A0B0C0D0E0F101112131415161718)",
      server + " lacks 3 packages of " + client + ":",
      "  Sounds/broken.uax",
      "  Maps/DM-A.unr",
      "  Textures/Spare.utx",
  };
  EXPECT_EQ(found.out.split('\n', Qt::SkipEmptyParts), expected) << found.out.toStdString();
  EXPECT_TRUE(found.err.contains(QStringLiteral("3 error(s), 3 note(s)"))) << found.err.toStdString();

  const Result tsv =
      install({QStringLiteral("--check"), QStringLiteral("--format"), QStringLiteral("tsv"), client, server});
  EXPECT_EQ(tsv.exitCode, 1);
  const QStringList rows = tsv.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 6) << tsv.out.toStdString();
  EXPECT_EQ(rows[1], QStringList({"unmet-need", client, "Maps/DM-A.unr", "needs BTex"}).join('\t'));
  EXPECT_EQ(rows[5], QStringList({"lacks", server, "Textures/Spare.utx", "held by " + client}).join('\t'));
  EXPECT_EQ(
      install({QStringLiteral("--check"), QStringLiteral("--format"), QStringLiteral("tsv"), client, server})
          .out,
      tsv.out);

  EXPECT_EQ(install({QStringLiteral("--check"), path(QStringLiteral("nowhere"))}).exitCode, 2);
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("typo/Docs"))));
  const Result typo = install({QStringLiteral("--check"), client, path(QStringLiteral("typo"))});
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_EQ(typo.out.count('\n'), 1) << typo.out.toStdString();
}

// A server of the 64-bit builds reads its search paths from its own ini beside the build: a map
// whose textures lie in a folder only that ini names installs without a needs line. Its check
// names that ini and finds what would stop the server at its next start.
TEST_F(VorlundInstallTest, A64BitServerIsReadFromItsOwnIniAndCheckedForWhatStopsIt) {
  const QString game = path(QStringLiteral("game"));
  for (const char* core : {"Core", "Engine", "Botpack"}) writePackage(game + "/System/" + core + ".u", {}, 1);
  // Both 64-bit builds, so that the machine's own is there whichever it is.
  for (const char* build : {"System64/ucc-bin-amd64", "SystemARM64/ucc-bin-arm64"}) {
    writeFile(game + "/" + build, "x");
    writeFile(game + "/" + QString::fromLatin1(build).section('/', 0, 0) + "/UnrealTournament.ini",
              "[Core.System]\r\nPaths=../System/*.u\r\nPaths=../Maps/*.unr\r\nPaths=../HDTex/*.utx\r\n"
              "[Engine.GameEngine]\r\nServerPackages=Gone\r\n");
  }
  writeFile(game + "/HDTex/FooTex.utx", packageWithObjects("FooTex", {{"Wall.Brick", "Texture"}}, {}, 2));
  writeZip(path(QStringLiteral("source/foo.zip")),
           {{"DM-Foo.unr", packageWithObjects("DM-Foo", {}, {{"FooTex.Wall.Brick", "Texture"}}, 3)}});
  const Result installed = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
  EXPECT_FALSE(installed.err.contains(QStringLiteral(" needs "))) << installed.err.toStdString();
  EXPECT_FALSE(installed.err.contains(QStringLiteral(" imports "))) << installed.err.toStdString();
  EXPECT_TRUE(QFile::exists(game + "/Maps/DM-Foo.unr"));

  writeFile(game + "/Maps/DM-Bar.unr",
            packageWithObjects("DM-Bar", {}, {{"FooTex.Wall.Stone", "Texture"}}, 4));
  writeFile(game + "/System/Mutators.int", "[Public]\nObject=(Name=,Class=Class,MetaClass=Engine.Mutator)\n");
  writePackage(game + "/Music/Song.umx", {}, 5);
  writePackage(game + "/Music/song.umx", {}, 5);
  const Result checked =
      install({QStringLiteral("--check"), QStringLiteral("--format"), QStringLiteral("tsv"), game});
  EXPECT_EQ(checked.exitCode, 1);
  QStringList kinds;
  for (const QString& row : checked.out.split('\n', Qt::SkipEmptyParts)) kinds << row.section('\t', 0, 0);
  for (const char* kind : {"server-line-missing", "int-object-no-name", "twins", "import-unresolved"})
    EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind << "\n" << checked.out.toStdString();
  EXPECT_TRUE(
      checked.out.contains(QStringLiteral("Maps/DM-Bar.unr\timports FooTex.Wall.Stone, which "
                                          "HDTex/FooTex.utx does not export")))
      << checked.out.toStdString();
  const Result text = install({QStringLiteral("--check"), game});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_TRUE(
      text.err.contains(QRegularExpression("search paths from System(64|ARM64)/UnrealTournament.ini")))
      << text.err.toStdString();

  // A server started with ini=Server.ini reads its paths and lines there: a texture folder only it
  // names is searched, and its ServerPackages lines are the ones checked.
  writeFile(game + "/ServerTex/StoneTex.utx", packageWithObjects("StoneTex", {{"Stone", "Texture"}}, {}, 6));
  writeFile(game + "/Maps/DM-Stone.unr",
            packageWithObjects("DM-Stone", {}, {{"StoneTex.Stone", "Texture"}}, 7));
  const QString serverIni = game + "/System64/Server.ini";
  writeFile(serverIni,
            "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.unr\nPaths=../HDTex/*.utx\n"
            "Paths=../ServerTex/*.utx\n[Engine.GameEngine]\nServerPackages=Gone2\n");
  const auto rowsOf = [](const Result& result) { return result.out.split('\n', Qt::SkipEmptyParts); };
  const Result own =
      install({QStringLiteral("--check"), QStringLiteral("--format"), QStringLiteral("tsv"), game});
  EXPECT_EQ(rowsOf(own).filter("needs StoneTex").size(), 1) << own.out.toStdString();
  const Result withIni = install({QStringLiteral("--check"), QStringLiteral("--ini"), serverIni, game});
  EXPECT_EQ(withIni.exitCode, 1);
  EXPECT_FALSE(withIni.out.contains(QStringLiteral("StoneTex"))) << withIni.out.toStdString();
  EXPECT_TRUE(withIni.out.contains(serverIni + " line 7: ServerPackages=Gone2")) << withIni.out.toStdString();
  EXPECT_FALSE(withIni.out.contains(QStringLiteral("ServerPackages=Gone\n")));
  EXPECT_TRUE(withIni.err.contains(QStringLiteral("search paths from ") + serverIni))
      << withIni.err.toStdString();
  // Named through a link, the file it leads to is read.
  ASSERT_TRUE(QFile::link(serverIni, path(QStringLiteral("server-link.ini"))));
  EXPECT_TRUE(install({QStringLiteral("--check"), QStringLiteral("--ini"),
                       path(QStringLiteral("server-link.ini")), game})
                  .out.contains(serverIni + " line 7: ServerPackages=Gone2"));
  // One game folder, and a file that is there.
  EXPECT_EQ(install({QStringLiteral("--check"), QStringLiteral("--ini"), serverIni, game, game + "/System"})
                .exitCode,
            2);
  struct Refused {
    QString ini;
    const char* said;
  };
  ASSERT_EQ(::mkfifo(QFile::encodeName(game + "/System64/Fifo.ini").constData(), 0600), 0);
  for (const Refused& refused : {Refused{game + "/System64/Gone.ini", ": no such file"},
                                 Refused{game + "/System64/Fifo.ini", ": not a regular file"}}) {
    const Result result = install({QStringLiteral("--check"), QStringLiteral("--ini"), refused.ini, game});
    EXPECT_NE(result.exitCode, 0) << refused.said;
    EXPECT_TRUE(result.err.contains(refused.ini + refused.said)) << result.err.toStdString();
  }
}

// --bring makes a server whole from its client: the packages the server's own packages need, and
// what those need, copied in; nothing else. A dry run lists them and writes nothing; --undo takes
// the copy back; a need neither folder holds is named and exits 1.
TEST_F(VorlundInstallTest, BringMakesAServerWholeAndUndoTakesItBack) {
  const QString client = path(QStringLiteral("client")), server = path(QStringLiteral("server"));
  for (const QString& folder : {client, server}) writePackage(folder + "/Maps/DM-A.unr", {"ATex"}, 4);
  ASSERT_TRUE(QDir().mkpath(client + "/System"));
  writeFile(client + "/System/UnrealTournament.ini", "[Core.System]\nPaths=../Extra/*.utx\n");
  writePackage(client + "/Extra/ATex.utx", {"BTex"}, 5);
  writePackage(client + "/Textures/BTex.utx", {}, 6);
  writePackage(client + "/Textures/Unneeded.utx", {}, 7);
  // The server's files but its backups.
  const auto files = [&server] {
    QStringList found;
    QDirIterator it(server, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = QDir(server).relativeFilePath(it.next());
      if (!file.startsWith(QStringLiteral("Vorlund-Backup/"))) found << file;
    }
    found.sort();
    return found;
  };
  const QStringList before = files();

  const Result planned = install({QStringLiteral("--dry-run"), QStringLiteral("--bring"), client, server});
  EXPECT_EQ(planned.exitCode, 0) << planned.err.toStdString();
  EXPECT_EQ(planned.out.split('\n', Qt::SkipEmptyParts),
            (QStringList{"  " + client + "/Extra/ATex.utx -> " + server +
                             "/Textures/ATex.utx (needed by Maps/DM-A.unr)",
                         "  " + client + "/Textures/BTex.utx -> " + server +
                             "/Textures/BTex.utx (needed by Textures/ATex.utx)",
                         server + ": would copy 2 package(s)"}));
  EXPECT_EQ(files(), before);

  const Result brought = install({QStringLiteral("--bring"), client, server});
  EXPECT_EQ(brought.exitCode, 0) << brought.err.toStdString();
  EXPECT_EQ(files(), (QStringList{"Maps/DM-A.unr", "Textures/ATex.utx", "Textures/BTex.utx"}));
  EXPECT_EQ(readFile(server + "/Textures/ATex.utx"), readFile(client + "/Extra/ATex.utx"));
  EXPECT_EQ(install({QStringLiteral("--check"), server}).exitCode, 0);

  EXPECT_EQ(install({QStringLiteral("--undo"), server}).exitCode, 0);
  EXPECT_EQ(files(), before);

  QFile::remove(client + "/Textures/BTex.utx");
  const Result short_ = install({QStringLiteral("--bring"), client, server});
  EXPECT_EQ(short_.exitCode, 1);
  EXPECT_TRUE(
      short_.err.contains(QStringLiteral("Textures/ATex.utx needs BTex, which ") + client + " lacks too"))
      << short_.err.toStdString();
}

// --compress and --decompress: a package and its .uz round trip; a set with one bad file writes
// none of them.
TEST_F(VorlundInstallTest, CompressAndDecompressAllOrNothing) {
  const QString folder = path(QStringLiteral("redirect"));
  ASSERT_TRUE(QDir().mkpath(folder));
  writePackage(path(QStringLiteral("game/Maps/DM-A.unr")), {"Engine"}, 4);
  const QByteArray map = readFile(path(QStringLiteral("game/Maps/DM-A.unr")));
  const Result made = install({QStringLiteral("--compress"), path(QStringLiteral("game/Maps/DM-A.unr")),
                               QStringLiteral("--to"), folder});
  EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
  ASSERT_TRUE(QFile::exists(folder + "/DM-A.unr.uz"));
  ASSERT_TRUE(QFile::rename(folder + "/DM-A.unr.uz", folder + "/dm-a.unr.uz"));
  const Result back = install({QStringLiteral("--decompress"), folder + "/dm-a.unr.uz"});
  EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
  EXPECT_EQ(readFile(folder + "/dm-a.unr"), map);

  writeFile(folder + "/broken.u.uz", "not a uz");
  QFile::remove(folder + "/dm-a.unr");
  const Result refused =
      install({QStringLiteral("--decompress"), folder + "/dm-a.unr.uz", folder + "/broken.u.uz"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("not a .uz file (no signature)")))
      << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(folder + "/dm-a.unr"));
  EXPECT_FALSE(QFile::exists(folder + "/broken.u"));
}

// --redirect-sync writes the .uz of every downloadable package the redirect lacks or holds in
// another version (replacing a copy of another letter case by the package's own name); a dry run
// lists them and writes nothing; the redirect then passes --check; --undo takes the sync back.
TEST_F(VorlundInstallTest, RedirectSyncWritesWhatIsMissingOrStaleAndUndoTakesItBack) {
  const QString game = path(QStringLiteral("game")), web = path(QStringLiteral("web"));
  for (const QString& folder : {web, game + "/Maps", game + "/Textures"}) ASSERT_TRUE(QDir().mkpath(folder));
  // Packages as large as real ones, so that their .uz is the smaller file.
  const auto padded = [](const QString& name, uint8_t seed) {
    return packageBytes(name, {}, seed) + QByteArray("texture data for the clients ").repeated(2000);
  };
  writeFile(game + "/Maps/DM-A.unr", padded(QStringLiteral("DM-A"), 4));
  writeFile(game + "/Textures/ATex.utx", padded(QStringLiteral("ATex"), 5));
  ASSERT_EQ(install({QStringLiteral("--compress"), game + "/Textures/ATex.utx", QStringLiteral("--to"), web})
                .exitCode,
            0);
  writeFile(game + "/Textures/ATex.utx", padded(QStringLiteral("ATex"), 9));  // a new version since
  ASSERT_TRUE(QFile::rename(web + "/ATex.utx.uz", web + "/atex.utx.uz"));
  const QByteArray stale = readFile(web + "/atex.utx.uz");
  const auto files = [&web] { return QDir(web).entryList(QDir::Files); };

  const Result planned = install({QStringLiteral("--dry-run"), QStringLiteral("--redirect-sync"), game, web});
  EXPECT_EQ(planned.exitCode, 0) << planned.err.toStdString();
  EXPECT_EQ(planned.out.split('\n', Qt::SkipEmptyParts),
            (QStringList{"  " + web + "/ATex.utx.uz (another version)", "  " + web + "/DM-A.unr.uz (missing)",
                         web + ": would write 2 .uz file(s)"}));
  EXPECT_EQ(files(), QStringList{"atex.utx.uz"});

  const Result synced = install({QStringLiteral("--redirect-sync"), game, web});
  EXPECT_EQ(synced.exitCode, 0) << synced.err.toStdString();
  EXPECT_EQ(files(), (QStringList{"ATex.utx.uz", "DM-A.unr.uz"}));
  const Result checked = install({QStringLiteral("--check"), game, QStringLiteral("--redirect"), web});
  EXPECT_FALSE(checked.out.contains(QStringLiteral("redirect"))) << checked.out.toStdString();
  EXPECT_EQ(install({QStringLiteral("--redirect-sync"), game, web}).out,
            QString(web + ": wrote 0 .uz file(s)\n"));

  // The second sync wrote nothing, so undo takes back the first.
  EXPECT_EQ(install({QStringLiteral("--undo"), web}).exitCode, 0);
  EXPECT_EQ(files(), QStringList{"atex.utx.uz"});
  EXPECT_EQ(readFile(web + "/atex.utx.uz"), stale);
  EXPECT_EQ(install({QStringLiteral("--redirect-sync"), game}).exitCode, 2);

  // A copy of the same version, but only in another letter case, is given the package's own name.
  ASSERT_EQ(install({QStringLiteral("--redirect-sync"), game, web}).exitCode, 0);
  ASSERT_TRUE(QFile::rename(web + "/DM-A.unr.uz", web + "/dm-a.unr.uz"));
  EXPECT_TRUE(install({QStringLiteral("--check"), game, QStringLiteral("--redirect"), web})
                  .out.contains(web + "/dm-a.unr.uz is named in another letter case than DM-A.unr"));
  EXPECT_EQ(install({QStringLiteral("--dry-run"), QStringLiteral("--redirect-sync"), game, web}).out,
            "  " + web + "/DM-A.unr.uz (another letter case)\n" + web + ": would write 1 .uz file(s)\n");
  ASSERT_EQ(install({QStringLiteral("--redirect-sync"), game, web}).exitCode, 0);
  EXPECT_EQ(files(), (QStringList{"ATex.utx.uz", "DM-A.unr.uz"}));
}

// A network folder that does not answer (here its run waits on a lock an undo holds, a call the
// kernel keeps as it would keep one to a silent share): the folder is given up after the timeout,
// the program ends with 1 and the history log written, the archive stays; once the folder answers
// again, the next run cleans what was left there and installs.
TEST_F(VorlundInstallTest, ASilentNetworkFolderIsGivenUpAfterTheTimeout) {
  const QString net = path(QStringLiteral("net"));
  ASSERT_TRUE(QDir().mkpath(net + "/Maps"));
  writeFile(path(QStringLiteral("vorlund.ini")),
            "[Program Settings]\nLocal Install=True\nNetwork Install=True\nNetwork Timeout=2\n[Archive ]\n"
            "Option=Move\npath=" +
                QFile::encodeName(path(QStringLiteral("archive"))) +
                "\n[local UT Folder]\npath=" + QFile::encodeName(path(QStringLiteral("game"))) +
                "\n[Network Folders]\npath0=" + QFile::encodeName(net) + "\npath1=\n");
  writeZip(path(QStringLiteral("source/pack.zip")), {{"DM-Pack.unr", "map"}});
  const int held = ::open(QFile::encodeName(net).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  QElapsedTimer timer;
  timer.start();
  const Result silent = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_TRUE(silent.err.contains(QStringLiteral("gave up the network folder ") + net))
      << silent.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("source")), QStringList{"pack.zip"});
  const QString log = QString::fromLocal8Bit(readFile(path(QStringLiteral("work/UT_history.log"))));
  EXPECT_TRUE(log.contains(QStringLiteral("Vorlund session over"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Then moved"))) << log.toStdString();

  ::close(held);
  const Result again = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_EQ(readFile(net + "/Maps/DM-Pack.unr"), QByteArray("map"));
  EXPECT_EQ(QDir(net + "/Maps").entryList(QDir::Files | QDir::Hidden), QStringList{"DM-Pack.unr"});
  EXPECT_EQ(filesIn(QStringLiteral("archive")), QStringList{"pack.zip"});
}

// An archive that would change a package's GUID stays, and vorlund-install exits 1; a dry run
// predicts it (exit 1, writing nothing); allowed, it installs. What a package it installed needs
// and finds nowhere is said on standard error, with the archive that brought it.
TEST_F(VorlundInstallTest, AVersionChangeIsRefusedUnlessAllowed) {
  writePackage(path(QStringLiteral("game/System/Engine.u")), {}, 2);
  const QByteArray before = readFile(path(QStringLiteral("game/System/Engine.u")));
  const QString archive = path(QStringLiteral("source/patch.zip"));
  writeZip(archive, {{"Engine.u", packageBytes(QStringLiteral("Engine"), {"Core"}, 5)}});
  const QString kept =
      QStringLiteral("patch.zip kept: it would replace System/Engine.u by a package with another GUID");
  const QString needs = QStringLiteral("Engine.u (patch.zip) needs Core, found neither in the run nor in ") +
                        path(QStringLiteral("game"));
  for (const bool dryRun : {true, false}) {
    const Result refused = install(
        withSettings(dryRun ? QStringList{QStringLiteral("--dry-run"), archive} : QStringList{archive}));
    EXPECT_EQ(refused.exitCode, 1) << dryRun;
    EXPECT_TRUE(refused.err.contains(kept)) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(needs)) << refused.err.toStdString();  // it installed nothing
    EXPECT_FALSE(refused.out.contains(QStringLiteral(" -> "))) << refused.out.toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("game/System/Engine.u"))), before);
    EXPECT_TRUE(QFile::exists(archive));
  }

  const Result allowed = install(withSettings({QStringLiteral("--allow-version-change"), archive}));
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
  EXPECT_TRUE(allowed.err.contains(needs)) << allowed.err.toStdString();
  EXPECT_NE(readFile(path(QStringLiteral("game/System/Engine.u"))), before);
}

}  // namespace

namespace {

// On a terminal a live line says how far the run is; piped, nothing of it appears; --quiet prints
// errors only.
TEST_F(VorlundInstallTest, AProgressLineOnATerminalOnlyAndQuietPrintsErrorsOnly) {
  writeSettings("Do Nothing");
  writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
  writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
  writeFile(path(QStringLiteral("source/broken.zip")), "not a zip");
  const Result piped = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_FALSE((piped.out + piped.err).contains(QLatin1Char('\r')));
  EXPECT_FALSE(piped.err.contains(QStringLiteral("archives]")));

  const Result quiet = install(withSettings({QStringLiteral("--quiet"), path(QStringLiteral("source"))}));
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, QString());
  EXPECT_TRUE(quiet.err.contains(QStringLiteral("broken.zip: not installed in "))) << quiet.err.toStdString();

  // `script` gives the program a terminal of its own.
  QProcess terminal;
  terminal.setWorkingDirectory(path(QStringLiteral("work")));
  const QString command = QStringLiteral("'%1' --settings '%2' '%3'")
                              .arg(QStringLiteral(VORLUND_INSTALL_PATH), path(QStringLiteral("vorlund.ini")),
                                   path(QStringLiteral("source")));
  terminal.start(QStringLiteral("script"), {QStringLiteral("-qc"), command, QStringLiteral("/dev/null")});
  if (!terminal.waitForStarted(10000)) GTEST_SKIP() << "no `script` to give the program a terminal";
  ASSERT_TRUE(terminal.waitForFinished(30000));
  const QString shown = QString::fromLocal8Bit(terminal.readAllStandardOutput());
  EXPECT_TRUE(shown.contains(QStringLiteral("[3/3 archives] "))) << shown.toStdString();
}

}  // namespace

namespace {

// One archive given by path is installed alone: the settings' source folder is not listed, so
// what lies there (a FIFO named like an archive) neither shows nor changes the exit status.
TEST_F(VorlundInstallTest, OneArchiveGivenByPathListsNoOtherFolder) {
  writeFile(path(QStringLiteral("vorlund.ini")),
            readFile(path(QStringLiteral("vorlund.ini"))) +
                "[Zip Folder]\npath=" + QFile::encodeName(path(QStringLiteral("source"))) + "\n");
  ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("source/old.zip"))).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("other"))));
  writeZip(path(QStringLiteral("other/one.zip")), {entry("DM-One.unr")});
  const Result result = install(withSettings({path(QStringLiteral("other/one.zip"))}));
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(QStringLiteral("old.zip"))) << result.err.toStdString();
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("game/Maps/DM-One.unr"))));
}

}  // namespace

namespace {

// The source folder's lock between two processes, step by step: a child holds it until told over a
// pipe; while it does, a run is refused with words and exit 1 and touches nothing; once the child
// is gone (its lock let go with it), the same run installs.
TEST_F(VorlundInstallTest, AnotherProcessHoldingTheSourceFolderRefusesARunUntilItIsGone) {
  writeZip(path(QStringLiteral("source/p.zip")), {entry("DM-P.unr")});
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const QByteArray source = QFile::encodeName(path(QStringLiteral("source")));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const FolderLock lock(QFile::decodeName(source));
    const char state = lock.held() ? 'y' : 'n';
    if (::write(held[1], &state, 1) != 1) ::_exit(2);
    char go = 0;
    if (::read(release[0], &go, 1) < 0) ::_exit(2);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(held[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');

  const Result refused = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("Another Vorlund run is using this folder")))
      << refused.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList());

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);

  const Result allowed = install(withSettings({path(QStringLiteral("source"))}));
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList{"Maps/DM-P.unr"});
}

}  // namespace

namespace {

// --check says when it cannot read a folder, never silence and 0: a game folder it cannot list is
// a usage error (2), a type folder inside that it cannot list a finding (1). Permission bits stop
// no root: as root the check runs as nobody.
TEST_F(VorlundInstallTest, CheckNamesAFolderItCannotRead) {
  ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
  for (const char* folder : {"closed/Maps", "half/Maps", "half/System"})
    ASSERT_TRUE(QDir().mkpath(path(QLatin1String(folder))));
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("closed"))).constData(), 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("half/Maps"))).constData(), 0), 0);
  const auto check = [](const QStringList& arguments) {
    QProcess process;
    if (::geteuid() == 0)
      process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      });
    process.start(QStringLiteral(VORLUND_INSTALL_PATH), arguments);
    // One that cannot even start (nobody may not enter the build's folder) gives no exit status.
    if (!process.waitForFinished(30000)) return Result{-1, {}, {}};
    return Result{process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                  QString::fromLocal8Bit(process.readAllStandardError())};
  };
  if (check({QStringLiteral("--help")}).exitCode != 0)
    GTEST_SKIP() << "the program cannot be run as nobody from where it was built";
  const Result closed = check({QStringLiteral("--check"), path(QStringLiteral("closed"))});
  EXPECT_EQ(closed.exitCode, 2);
  EXPECT_TRUE(closed.err.contains(path(QStringLiteral("closed")) + QStringLiteral(" cannot be read: ")))
      << closed.err.toStdString();
  const Result half = check({QStringLiteral("--check"), path(QStringLiteral("half"))});
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_TRUE(half.out.contains(path(QStringLiteral("half/Maps")) + QStringLiteral(" cannot be read: ")))
      << half.out.toStdString() << half.err.toStdString();
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("closed"))).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("half/Maps"))).constData(), 0755), 0);
}

}  // namespace

namespace {

// An add-on installed by one run into the local and a network folder is listed in both, and one
// command takes it out of both, each folder then byte for byte as before it; --undo brings it back.
TEST_F(VorlundInstallTest, AnAddonIsUninstalledFromTheClientAndItsServerAtOnce) {
  const QString net = path(QStringLiteral("net"));
  for (const QString& folder : {path(QStringLiteral("game")), net}) {
    ASSERT_TRUE(QDir().mkpath(folder + "/Maps"));
    writeFile(folder + "/Maps/DM-Deck16.unr", "the game's map");
    writeFile(folder + "/Maps/DM-Old.unr", "an older map");
  }
  writeFile(path(QStringLiteral("vorlund.ini")),
            "[Program Settings]\nLocal Install=True\nNetwork Install=True\n[Archive ]\nOption=Do Nothing\n"
            "[local UT Folder]\npath=" +
                QFile::encodeName(path(QStringLiteral("game"))) +
                "\n[Network Folders]\npath0=" + QFile::encodeName(net) + "\npath1=\n");
  const QMap<QString, QByteArray> localBefore = gameFilesOf(path(QStringLiteral("game")));
  const QMap<QString, QByteArray> netBefore = gameFilesOf(net);
  writeZip(path(QStringLiteral("source/Old Maps.zip")),
           {{"DM-Old.unr", "a newer map"}, {"DM-New.unr", "new"}});
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source"))})).exitCode, 0);
  const QMap<QString, QByteArray> localInstalled = gameFilesOf(path(QStringLiteral("game")));

  const Result listed =
      install(withSettings({QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("tsv")}));
  EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  const QStringList fields = listed.out.chopped(1).split('\t');
  ASSERT_EQ(fields.size(), 6) << listed.out.toStdString();
  EXPECT_EQ(fields[0], QStringLiteral("Old Maps.zip"));
  EXPECT_EQ(fields[1].toLatin1(),
            QCryptographicHash::hash(readFile(path(QStringLiteral("source/Old Maps.zip"))),
                                     QCryptographicHash::Sha1)
                .toHex());
  EXPECT_EQ(fields[3], QStringLiteral("2"));
  EXPECT_EQ(fields[4], path(QStringLiteral("game")) + ';' + net);

  const Result planned =
      install(withSettings({QStringLiteral("--dry-run"), QStringLiteral("--uninstall"), fields[1].left(10)}));
  EXPECT_EQ(planned.exitCode, 0) << planned.err.toStdString();
  EXPECT_TRUE(planned.out.contains(QStringLiteral("  put back Maps/DM-Old.unr\n  remove Maps/DM-New.unr")))
      << planned.out.toStdString();
  EXPECT_EQ(gameFilesOf(path(QStringLiteral("game"))), localInstalled);

  const Result uninstalled =
      install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("old maps.zip")}));
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.err.toStdString();
  EXPECT_EQ(uninstalled.out, path(QStringLiteral("game")) +
                                 ": uninstalled Old Maps.zip: 1 removed, 1 put back, 0 kept\n" + net +
                                 ": uninstalled Old Maps.zip: 1 removed, 1 put back, 0 kept\n");
  EXPECT_EQ(gameFilesOf(path(QStringLiteral("game"))), localBefore);
  EXPECT_EQ(gameFilesOf(net), netBefore);
  EXPECT_EQ(install(withSettings({QStringLiteral("--list")})).out, QString());
  EXPECT_EQ(install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("Old Maps.zip")})).exitCode,
            1);

  ASSERT_EQ(install({QStringLiteral("--undo"), path(QStringLiteral("game"))}).exitCode, 0);
  EXPECT_EQ(gameFilesOf(path(QStringLiteral("game"))), localInstalled);
  EXPECT_TRUE(
      install(withSettings({QStringLiteral("--list")})).out.startsWith(QStringLiteral("Old Maps.zip  ")));
}

// Uninstalling a texture package a map still needs is refused, naming both; --force goes on. The
// map uninstalled first names the textures as needed by nothing now, and leaves them.
TEST_F(VorlundInstallTest, AnUninstallThatWouldTakeAwayANeededPackageIsRefused) {
  for (const char* folder : {"game/System", "game/Textures"})
    ASSERT_TRUE(QDir().mkpath(path(QString::fromUtf8(folder))));
  writeZip(path(QStringLiteral("source/Foo Textures.zip")),
           {{"FooTex.utx", packageBytes(QStringLiteral("FooTex"), {}, 1)}});
  writeZip(path(QStringLiteral("source/Foo Maps.zip")),
           {{"CTF-Foo.unr", packageBytes(QStringLiteral("CTF-Foo"), {QStringLiteral("FooTex")}, 2)}});
  writeSettings("Do Nothing");
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source"))})).exitCode, 0);
  const QString refusal = QStringLiteral(
      "CTF-Foo.unr (Foo Maps.zip) needs FooTex, which uninstalling Foo Textures.zip would remove");

  const Result planned = install(withSettings(
      {QStringLiteral("--dry-run"), QStringLiteral("--uninstall"), QStringLiteral("Foo Textures.zip")}));
  EXPECT_EQ(planned.exitCode, 1);
  EXPECT_TRUE(planned.out.contains(QStringLiteral("  refused: ") + refusal)) << planned.out.toStdString();
  const Result listed = install(withSettings({QStringLiteral("--list")}));
  EXPECT_TRUE(listed.out.contains(QStringLiteral("needed by Foo Maps.zip"))) << listed.out.toStdString();

  const Result refused =
      install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("Foo Textures.zip")}));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(refusal)) << refused.err.toStdString();
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("game/Textures/FooTex.utx"))));

  // The map goes first: nothing needs it. The textures stay, named as needed by nothing now.
  const Result mapGone =
      install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("Foo Maps.zip")}));
  EXPECT_EQ(mapGone.exitCode, 0);
  EXPECT_TRUE(mapGone.out.endsWith(
      QStringLiteral("  no package needs FooTex.utx (Foo Textures.zip) any more: it came for CTF-Foo.unr\n")))
      << mapGone.out.toStdString();
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("game/Textures/FooTex.utx"))));
  writeZip(path(QStringLiteral("source/Foo Maps.zip")),
           {{"CTF-Foo.unr", packageBytes(QStringLiteral("CTF-Foo"), {QStringLiteral("FooTex")}, 2)}});
  ASSERT_EQ(install(withSettings({path(QStringLiteral("source/Foo Maps.zip"))})).exitCode, 0);
  const Result forced = install(withSettings(
      {QStringLiteral("--force"), QStringLiteral("--uninstall"), QStringLiteral("Foo Textures.zip")}));
  EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("game/Textures/FooTex.utx"))));
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("game/Maps/CTF-Foo.unr"))));
}

// An archive unpacked by hand is adopted where its files are as it has them, and can then be
// uninstalled; one only half there is adopted for that half, the rest named.
TEST_F(VorlundInstallTest, AnArchiveInstalledByHandIsAdoptedAndCanBeUninstalled) {
  const QString archive = path(QStringLiteral("source/Hand.zip"));
  writeZip(archive, {{"maps/DM-Hand.unr", "the map"}, {"HandTex.utx", "textures"}, {"readme.txt", "notes"}});
  writeFile(path(QStringLiteral("game/Maps/dm-hand.unr")), "the map");  // letter case as a hand made it
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("game/Textures"))));
  const Result half = install(withSettings({QStringLiteral("--adopt"), archive}));
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_TRUE(half.err.contains(path(QStringLiteral("game")) + ": Textures/HandTex.utx: not there"))
      << half.err.toStdString();
  EXPECT_EQ(half.out, path(QStringLiteral("game")) + ": adopted Hand.zip: 1 file(s)\n");

  writeFile(path(QStringLiteral("game/Textures/HandTex.utx")), "other bytes");
  const Result differs = install(withSettings({QStringLiteral("--adopt"), archive}));
  EXPECT_TRUE(differs.err.contains(QStringLiteral("Textures/HandTex.utx: another file of that name")))
      << differs.err.toStdString();
  writeFile(path(QStringLiteral("game/Textures/HandTex.utx")), "textures");
  const Result whole = install(withSettings({QStringLiteral("--adopt"), archive}));
  EXPECT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  EXPECT_EQ(whole.out, path(QStringLiteral("game")) + ": adopted Hand.zip: 2 file(s)\n");

  const Result uninstalled =
      install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("Hand.zip")}));
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.err.toStdString();
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList{});
}

// A map pack that carries a copy of one of the game's own maps never makes it an add-on's: the
// uninstall that follows an adoption leaves the game's map where it is.
TEST_F(VorlundInstallTest, AdoptNeverClaimsTheGamesOwnFiles) {
  const QString archive = path(QStringLiteral("source/Pack.zip"));
  writeZip(archive, {{"CTF-Face.unr", "the game's map"}, {"DM-Pack.unr", "the pack's map"}});
  writeFile(path(QStringLiteral("game/Maps/CTF-Face.unr")), "the game's map");
  writeFile(path(QStringLiteral("game/Maps/DM-Pack.unr")), "the pack's map");
  const Result adopted = install(withSettings({QStringLiteral("--adopt"), archive}));
  EXPECT_EQ(adopted.exitCode, 1);
  EXPECT_TRUE(
      adopted.err.contains(QStringLiteral("Maps/CTF-Face.unr: the game's own file, never an add-on's")))
      << adopted.err.toStdString();
  ASSERT_EQ(install(withSettings({QStringLiteral("--uninstall"), QStringLiteral("Pack.zip")})).exitCode, 0);
  EXPECT_EQ(filesIn(QStringLiteral("game")), QStringList{QStringLiteral("Maps/CTF-Face.unr")});
}

}  // namespace
