// What every command that acts on game folders owes the user, whatever the command: a dry run
// writes nothing, what it changes --undo takes back (and says what it takes back), one decision
// for every folder, a redirect folder of its own, and no folder found is an error, not silence.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <cstdint>
#include <vector>

#include "cli/vorlund_install_fixture.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

// Every file below `root` (hidden ones and the program's backups too) with the hash of its bytes,
// and every folder: what a command that writes nothing leaves exactly as it was.
QMap<QString, QByteArray> treeOf(const QString& root) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString relative = QDir(root).relativeFilePath(file);
    tree.insert(relative, it.fileInfo().isDir()
                              ? QByteArray("folder")
                              : QCryptographicHash::hash(readFile(file), QCryptographicHash::Sha1));
  }
  return tree;
}

// A package as large as real ones, so that its .uz is the smaller file and a redirect gets one.
QByteArray paddedPackage(const QString& name, uint8_t seed, const QStringList& needs = {}) {
  return packageBytes(name, needs, seed) + QByteArray("texture data for the clients ").repeated(2000);
}

class OperationContractTest : public VorlundInstallTest {
 protected:
  // A client and a server: the local folder and one network folder, with a redirect folder.
  void useClientAndServer(const char* mode = "Do Nothing") {
    for (const char* folder : {"net/Maps", "net/Textures", "game/Textures", "web"})
      ASSERT_TRUE(QDir().mkpath(path(QString::fromUtf8(folder))));
    writeFile(path(QStringLiteral("vorlund.ini")),
              "[Program Settings]\nLocal Install=True\nNetwork Install=True\n[Archive ]\nOption=" +
                  QByteArray(mode) + "\npath=" + QFile::encodeName(path(QStringLiteral("archive"))) +
                  "\n[local UT Folder]\npath=" + QFile::encodeName(path(QStringLiteral("game"))) +
                  "\n[Network Folders]\npath0=" + QFile::encodeName(path(QStringLiteral("net"))) +
                  "\npath1=\n");
  }
  Result run(const QStringList& arguments) { return install(withSettings(arguments)); }
};

// Each command that writes, given --dry-run, leaves every folder as it was, byte for byte; those
// that only read refuse --dry-run as not theirs.
TEST_F(OperationContractTest, ADryRunOfAnyCommandWritesNothing) {
  useClientAndServer();
  const QString game = path(QStringLiteral("game")), net = path(QStringLiteral("net"));
  const QString web = path(QStringLiteral("web"));
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"FooTex.utx", paddedPackage(QStringLiteral("FooTex"), 1)},
            {"DM-Foo.unr", paddedPackage(QStringLiteral("DM-Foo"), 2)}});
  ASSERT_EQ(run({path(QStringLiteral("source/Foo.zip"))}).exitCode, 0);
  writeZip(path(QStringLiteral("source/Hand.zip")), {{"DM-Hand.unr", "a map put there by hand"}});
  writeFile(game + "/Maps/DM-Hand.unr", "a map put there by hand");
  writePackage(path(QStringLiteral("source/Extra.u")), {}, 7);
  ASSERT_EQ(install({QStringLiteral("--compress"), game + "/Maps/DM-Foo.unr", QStringLiteral("--to"),
                     path(QStringLiteral("source"))})
                .exitCode,
            0);
  writeFile(game + "/Maps/DM-Foo.unr.uz", readFile(path(QStringLiteral("source/DM-Foo.unr.uz"))));
  writeFile(net + "/System/UnrealTournament.ini", "[Engine.GameEngine]\nServerPackages=SoldierSkins\n");
  writeZip(path(QStringLiteral("source/Mut.zip")), {{"Mut.u", packageBytes(QStringLiteral("Mut"), {}, 9)}});

  const struct {
    QStringList arguments;
    const char* said;  // on standard output or error
  } writers[] = {
      {{path(QStringLiteral("source/Foo.zip"))}, "DM-Foo.unr -> "},
      {{QStringLiteral("--server-packages"), path(QStringLiteral("source/Mut.zip"))},
       "/System/UnrealTournament.ini: would write + ServerPackages=Mut"},
      {{QStringLiteral("--undo"), game}, "Would undo the run that installed Foo.zip in "},
      {{QStringLiteral("--adopt"), path(QStringLiteral("source/Hand.zip")), game},
       ": would adopt Hand.zip: 1 file(s)"},
      {{QStringLiteral("--uninstall"), QStringLiteral("Foo.zip")}, ": would uninstall Foo.zip"},
      {{QStringLiteral("--compress"), path(QStringLiteral("source/Extra.u")), QStringLiteral("--to"), web},
       "/web/Extra.u.uz"},
      {{QStringLiteral("--decompress"), game + "/Maps/DM-Foo.unr.uz"},
       "(refused unless the file there has the same bytes)"},
      {{QStringLiteral("--bring"), game, net}, ": would copy"},
      {{QStringLiteral("--redirect-sync"), game, web}, ": would write 2 .uz file(s)"},
  };
  for (const auto& writer : writers) {
    const QMap<QString, QByteArray> before = treeOf(root.path());
    const Result dry = run(QStringList{QStringLiteral("--dry-run")} + writer.arguments);
    EXPECT_EQ(treeOf(root.path()), before) << writer.arguments.join(' ').toStdString();
    EXPECT_TRUE((dry.out + dry.err).contains(QString::fromUtf8(writer.said)))
        << writer.arguments.join(' ').toStdString() << "\n"
        << dry.out.toStdString() << dry.err.toStdString();
  }
  for (const QStringList& reader :
       {QStringList{QStringLiteral("--list")}, QStringList{QStringLiteral("--check")}}) {
    const Result refused = run(QStringList{QStringLiteral("--dry-run")} + reader);
    EXPECT_EQ(refused.exitCode, 2) << reader.join(' ').toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Try 'vorlund-install --help'")))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(QStringLiteral("Usage:"))) << refused.err.toStdString();
  }
}

// Each change of the list of add-ons is a run of its own that --undo takes back by name, even one
// that changed no file: an uninstall of an add-on whose only file was changed by hand since, and
// an adoption. Undo then never reaches past it to the install before.
TEST_F(OperationContractTest, UndoTakesBackExactlyTheNewestOperationAndSaysWhich) {
  writeSettings("Do Nothing");
  writeZip(path(QStringLiteral("source/Foo.zip")), {{"DM-Foo.unr", "the add-on's map"}});
  ASSERT_EQ(run({path(QStringLiteral("source/Foo.zip"))}).exitCode, 0);
  writeFile(path(QStringLiteral("game/Maps/DM-Foo.unr")), "edited by hand");

  const Result uninstalled = run({QStringLiteral("--uninstall"), QStringLiteral("Foo.zip")});
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.err.toStdString();
  EXPECT_TRUE(
      uninstalled.out.endsWith(QStringLiteral("uninstalled Foo.zip: 0 removed, 0 put back, 1 kept\n")));
  EXPECT_TRUE(
      uninstalled.err.contains(QStringLiteral("Maps/DM-Foo.unr changed since Foo.zip installed it: kept")));
  EXPECT_EQ(run({QStringLiteral("--list")}).out, QString());

  const Result undone = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
  EXPECT_TRUE(undone.out.startsWith(QStringLiteral("Undid the uninstall of Foo.zip in ") +
                                    path(QStringLiteral("game"))))
      << undone.out.toStdString();
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-Foo.unr"))), QByteArray("edited by hand"));
  EXPECT_TRUE(run({QStringLiteral("--list")}).out.startsWith(QStringLiteral("Foo.zip  ")));

  // The install itself is next, and says what it installed.
  const Result next =
      install({QStringLiteral("--dry-run"), QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_TRUE(next.out.startsWith(QStringLiteral("Would undo the run that installed Foo.zip in ")))
      << next.out.toStdString();

  // An adoption, and its undo.
  writeZip(path(QStringLiteral("source/Hand.zip")), {{"DM-Hand.unr", "by hand"}});
  writeFile(path(QStringLiteral("game/Maps/DM-Hand.unr")), "by hand");
  ASSERT_EQ(run({QStringLiteral("--adopt"), path(QStringLiteral("source/Hand.zip"))}).exitCode, 0);
  const Result unadopted = install({QStringLiteral("--undo"), path(QStringLiteral("game"))});
  EXPECT_TRUE(unadopted.out.startsWith(QStringLiteral("Undid the run that installed Hand.zip in ")))
      << unadopted.out.toStdString();
  EXPECT_FALSE(run({QStringLiteral("--list")}).out.contains(QStringLiteral("Hand.zip")));
  EXPECT_EQ(readFile(path(QStringLiteral("game/Maps/DM-Hand.unr"))), QByteArray("by hand"));
}

// A server's ServerPackages line, written by the run that brought the package when asked, goes with
// the add-on's uninstall; --undo brings back each step.
TEST_F(OperationContractTest, AServerPackagesLineGoesInAndOutWithItsAddon) {
  useClientAndServer();
  const QString ini = path(QStringLiteral("net/System/UnrealTournament.ini"));
  const QByteArray before = "[Engine.GameEngine]\r\nServerPackages=SoldierSkins\r\nServerName=Frag\r\n";
  writeFile(ini, before);
  const QByteArray with =
      "[Engine.GameEngine]\r\nServerPackages=SoldierSkins\r\nServerPackages=Mut\r\nServerName=Frag\r\n";
  writeZip(path(QStringLiteral("source/Mut.zip")), {{"Mut.u", packageBytes(QStringLiteral("Mut"), {}, 9)}});

  const Result installed = run({QStringLiteral("--server-packages"), path(QStringLiteral("source/Mut.zip"))});
  EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
  EXPECT_TRUE(installed.err.contains(ini + QStringLiteral(": + ServerPackages=Mut")))
      << installed.err.toStdString();
  EXPECT_EQ(readFile(ini), with);

  const Result uninstalled = run({QStringLiteral("--uninstall"), QStringLiteral("Mut.zip")});
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.err.toStdString();
  EXPECT_TRUE(uninstalled.out.contains(
      QStringLiteral("  System/UnrealTournament.ini: - ServerPackages=Mut (line 3)")))
      << uninstalled.out.toStdString();
  EXPECT_EQ(readFile(ini), before);

  for (const QByteArray& was : {with, before}) {
    const Result undone = install({QStringLiteral("--undo"), path(QStringLiteral("net"))});
    EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    EXPECT_EQ(readFile(ini), was) << undone.out.toStdString();
  }
}

// A run whose redirect folder only gained .uz copies is undone there too.
TEST_F(OperationContractTest, ARedirectThatOnlyGainedCopiesIsUndone) {
  useClientAndServer();
  const QString web = path(QStringLiteral("web"));
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", paddedPackage(QStringLiteral("DM-Foo"), 2)}});
  const Result installed = run({QStringLiteral("--redirect"), web, path(QStringLiteral("source/Foo.zip"))});
  ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
  ASSERT_EQ(QDir(web).entryList(QDir::Files), QStringList{"DM-Foo.unr.uz"});
  const Result undone = install({QStringLiteral("--undo"), web});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
  EXPECT_TRUE(undone.out.contains(QStringLiteral("1 added files removed"))) << undone.out.toStdString();
  EXPECT_EQ(QDir(web).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

// A redirect folder that is a game folder, or lies inside or around one, is refused before
// anything is written, by a run, --check and --redirect-sync alike.
TEST_F(OperationContractTest, ARedirectFolderInOrAroundAGameFolderIsRefused) {
  useClientAndServer();
  const QString game = path(QStringLiteral("game")), net = path(QStringLiteral("net"));
  const QString archive = path(QStringLiteral("source/Foo.zip"));
  writeZip(archive, {{"DM-Foo.unr", paddedPackage(QStringLiteral("DM-Foo"), 2)}});
  const QMap<QString, QByteArray> before = treeOf(root.path());
  for (const QString& redirect : {game, game + "/Maps", net, root.path()}) {
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--redirect"), redirect, archive},
          QStringList{QStringLiteral("--check"), QStringLiteral("--redirect"), redirect},
          QStringList{QStringLiteral("--redirect-sync"), game, redirect}}) {
      if (arguments.first() == QLatin1String("--redirect-sync") && redirect == net)
        continue;  // no game folder of it
      const Result refused = run(arguments);
      EXPECT_EQ(refused.exitCode, 2) << arguments.join(' ').toStdString();
      EXPECT_TRUE(refused.err.contains(QStringLiteral("choose a folder of its own")))
          << refused.err.toStdString();
    }
  }
  EXPECT_EQ(treeOf(root.path()), before);
}

// --decompress never replaces a file of another content (a map of another version in a game
// folder); the same bytes are no change.
TEST_F(OperationContractTest, DecompressNeverReplacesAnotherFile) {
  const QString maps = path(QStringLiteral("game/Maps"));
  writeFile(path(QStringLiteral("source/DM-Foo.unr")), paddedPackage(QStringLiteral("DM-Foo"), 2));
  ASSERT_EQ(install({QStringLiteral("--compress"), path(QStringLiteral("source/DM-Foo.unr"))}).exitCode, 0);
  const QString uz = path(QStringLiteral("source/DM-Foo.unr.uz"));
  const QByteArray other = paddedPackage(QStringLiteral("DM-Foo"), 9);
  writeFile(maps + "/DM-Foo.unr", other);

  const Result refused = install({QStringLiteral("--decompress"), uz, QStringLiteral("--to"), maps});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(maps + "/DM-Foo.unr is there already, with other bytes: nothing written"))
      << refused.err.toStdString();
  EXPECT_EQ(readFile(maps + "/DM-Foo.unr"), other);
  EXPECT_EQ(QDir(maps).entryList(QDir::Files | QDir::Hidden), QStringList{"DM-Foo.unr"});

  writeFile(maps + "/DM-Foo.unr", readFile(path(QStringLiteral("source/DM-Foo.unr"))));
  EXPECT_EQ(install({QStringLiteral("--decompress"), uz, QStringLiteral("--to"), maps}).exitCode, 0);
}

// Textures a map needs on the server only: the uninstall is refused in every folder, the client
// keeps them too, as one install decides for every destination; --force takes them out of both.
TEST_F(OperationContractTest, AnUninstallRefusedInOneFolderIsRefusedInAll) {
  useClientAndServer();
  const QString game = path(QStringLiteral("game")), net = path(QStringLiteral("net"));
  writeZip(path(QStringLiteral("source/Foo Textures.zip")),
           {{"FooTex.utx", packageBytes(QStringLiteral("FooTex"), {}, 1)}});
  writeZip(path(QStringLiteral("source/Foo Maps.zip")),
           {{"CTF-Foo.unr", packageBytes(QStringLiteral("CTF-Foo"), {QStringLiteral("FooTex")}, 2)}});
  ASSERT_EQ(run({path(QStringLiteral("source"))}).exitCode, 0);
  ASSERT_EQ(run({QStringLiteral("--uninstall"), QStringLiteral("Foo Maps.zip"), game}).exitCode, 0);

  const Result refused = run({QStringLiteral("--uninstall"), QStringLiteral("Foo Textures.zip")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(net + ": CTF-Foo.unr (Foo Maps.zip) needs FooTex"))
      << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("Foo Textures.zip stays in every folder")))
      << refused.err.toStdString();
  EXPECT_EQ(refused.out, QString());
  EXPECT_TRUE(QFile::exists(game + "/Textures/FooTex.utx"));
  EXPECT_TRUE(QFile::exists(net + "/Textures/FooTex.utx"));

  const Result forced =
      run({QStringLiteral("--force"), QStringLiteral("--uninstall"), QStringLiteral("Foo Textures.zip")});
  EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
  EXPECT_FALSE(QFile::exists(game + "/Textures/FooTex.utx"));
  EXPECT_FALSE(QFile::exists(net + "/Textures/FooTex.utx"));
}

// Without game folders the commands take the settings' folders; a settings file that cannot be
// read or names none is an error that names the file, never an empty answer with exit 0.
TEST_F(OperationContractTest, NoFolderToWorkOnIsAnErrorThatNamesTheSettingsFile) {
  const QString missing = path(QStringLiteral("missing.ini"));
  const QString empty = path(QStringLiteral("empty.ini"));
  writeFile(empty, "[Program Settings]\nLocal Install=True\n");
  const struct {
    QString settings;
    const char* said;
  } cases[] = {{missing, "cannot read the settings file "}, {empty, " names no game folder"}};
  for (const auto& c : cases)
    for (const char* command : {"--list", "--check"}) {
      const Result result = install({QStringLiteral("--settings"), c.settings, QString::fromUtf8(command)});
      EXPECT_EQ(result.exitCode, 2) << command << " " << c.said;
      EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.said)) && result.err.contains(c.settings))
          << command << ": " << result.err.toStdString();
    }
  const Result version = install({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.startsWith(QStringLiteral("vorlund-install "))) << version.out.toStdString();
}

}  // namespace

namespace {

// Bytes that do not compress: each archive takes a while to install.
QByteArray noise(int size, uint32_t seed) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Every file below `folder` whose name says a run staged it and never named it.
QStringList stagedLeftIn(const QString& folder) {
  QStringList left;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (it.next().contains(QStringLiteral("/.vorlund-"))) left << it.filePath();
  return left;
}

// Ctrl-C in a terminal (INT), a script's TERM, or a KILL (to a run into a network folder, which
// works in a child process), after some archives were moved (`moved`) or at a point given by a delay: the run
// stops at the next archive and says so; each archive is installed and moved, or still in the
// source folder; no staged file is left; the log has the session's end.
TEST_F(OperationContractTest, ASignalStopsARunAtTheNextArchiveAndLosesNothing) {
  const struct {
    int signal;
    bool network;
    int moved;    // archives moved before the signal, or
    int delayMs;  // with none: how long after the start
  } cases[] = {{SIGINT, false, 1, 0},   {SIGTERM, true, 1, 0},  {SIGINT, false, 5, 0}, {SIGINT, true, 0, 30},
               {SIGTERM, false, 0, 90}, {SIGINT, true, 0, 200}, {SIGKILL, true, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("signal %1, network %2, after %3 moved or %4 ms")
                     .arg(c.signal)
                     .arg(c.network)
                     .arg(c.moved)
                     .arg(c.delayMs)
                     .toStdString());
    QDir(path(QStringLiteral("source"))).removeRecursively();
    QDir(path(QStringLiteral("archive"))).removeRecursively();
    QDir(path(QStringLiteral("game"))).removeRecursively();
    QDir(path(QStringLiteral("net"))).removeRecursively();
    QFile::remove(path(QStringLiteral("work/UT_history.log")));
    for (const char* folder : {"source", "archive", "game/Maps"})
      ASSERT_TRUE(QDir().mkpath(path(QString::fromUtf8(folder))));
    if (c.network)
      useClientAndServer("Move");
    else
      writeSettings("Move");
    constexpr int kArchives = 40;
    for (int i = 0; i < kArchives; ++i)
      writeZip(path(QStringLiteral("source/pack%1.zip").arg(i, 2, 10, QLatin1Char('0'))),
               {{QStringLiteral("DM-Pack%1.unr").arg(i).toUtf8(), noise(3 << 20, static_cast<uint32_t>(i))}});

    QProcess process;
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(QStringLiteral(VORLUND_INSTALL_PATH), withSettings({path(QStringLiteral("source"))}));
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    if (c.moved > 0) {
      while (QDir(path(QStringLiteral("archive"))).entryList(QDir::Files).size() < c.moved &&
             waited.elapsed() < 20000)
        QThread::msleep(1);
    } else {
      // Counted from the run's start (its session in the history log), however slow the build.
      while (!QFile::exists(path(QStringLiteral("work/UT_history.log"))) && waited.elapsed() < 20000)
        QThread::msleep(1);
      QThread::msleep(static_cast<unsigned long>(c.delayMs));
    }
    ::kill(static_cast<pid_t>(process.processId()), c.signal);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (c.signal == SIGKILL) {
      // Nothing reaches the program itself: its worker hears of its end and stops as on TERM.
      waited.restart();
      while (
          !readFile(path(QStringLiteral("work/UT_history.log"))).endsWith("Vorlund session over\r\n\r\n") &&
          waited.elapsed() < 20000)
        QThread::msleep(10);
    } else {
      EXPECT_EQ(process.exitCode(), 128 + c.signal) << err.toStdString();
      EXPECT_TRUE(err.contains(QStringLiteral("stopped ("))) << err.toStdString();
    }

    const QStringList moved = QDir(path(QStringLiteral("archive"))).entryList(QDir::Files);
    const QStringList left = QDir(path(QStringLiteral("source"))).entryList(QDir::Files);
    EXPECT_EQ(moved.size() + left.size(), kArchives);
    EXPECT_FALSE(left.isEmpty()) << "the run ended before the signal came";
    for (const QString& archive : moved) {
      const QString map = QStringLiteral("Maps/DM-Pack%1.unr").arg(archive.mid(4, 2).toInt());
      EXPECT_TRUE(QFile::exists(path(QStringLiteral("game/")) + map)) << map.toStdString();
      if (c.network) {
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("net/")) + map)) << map.toStdString();
      }
    }
    EXPECT_EQ(stagedLeftIn(path(QStringLiteral("game"))), QStringList{});
    if (c.network) {
      EXPECT_EQ(stagedLeftIn(path(QStringLiteral("net"))), QStringList{});
    }
    EXPECT_TRUE(
        readFile(path(QStringLiteral("work/UT_history.log"))).endsWith("Vorlund session over\r\n\r\n"));
  }
}

// INT or TERM while an uninstall plans or writes: it ends before writing, or finishes first; the
// add-on is then wholly there and listed, or wholly gone and unlisted, and nothing staged is left.
TEST_F(OperationContractTest, ASignalEndsAnOperationThatWritesOnlyWhereItIsWhole) {
  writeSettings("Do Nothing");
  std::vector<ZipEntry> maps;
  for (int i = 0; i < 120; ++i)
    maps.push_back(
        {QStringLiteral("DM-Big%1.unr").arg(i).toUtf8(), noise(256 << 10, static_cast<uint32_t>(i))});
  writeZip(path(QStringLiteral("source/Big.zip")), maps);
  const struct {
    int signal;
    int delayMs;
  } cases[] = {{SIGINT, 0},  {SIGTERM, 5}, {SIGINT, 15}, {SIGINT, 20},  {SIGTERM, 25},
               {SIGINT, 30}, {SIGINT, 35}, {SIGINT, 40}, {SIGTERM, 50}, {SIGINT, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("signal %1 after %2 ms").arg(c.signal).arg(c.delayMs).toStdString());
    QDir(path(QStringLiteral("game"))).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("game/Maps"))));
    ASSERT_EQ(run({path(QStringLiteral("source/Big.zip"))}).exitCode, 0);

    QProcess process;
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(QStringLiteral(VORLUND_INSTALL_PATH),
                  withSettings({QStringLiteral("--uninstall"), QStringLiteral("Big.zip")}));
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(static_cast<unsigned long>(c.delayMs));
    ::kill(static_cast<pid_t>(process.processId()), c.signal);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // Ended by the signal before it took the signal in hand, stopped, or done before the signal came.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0) {
      EXPECT_EQ(process.exitCode(), 128 + c.signal) << err.toStdString();
      EXPECT_TRUE(err.contains(QStringLiteral("stopped ("))) << err.toStdString();
    }

    const qsizetype left = QDir(path(QStringLiteral("game/Maps"))).entryList(QDir::Files).size();
    const bool listed = run({QStringLiteral("--list")}).out.startsWith(QStringLiteral("Big.zip  "));
    EXPECT_TRUE((left == 120 && listed) || (left == 0 && !listed)) << left << " maps left, listed " << listed;
    EXPECT_EQ(stagedLeftIn(path(QStringLiteral("game"))), QStringList{});
  }
}

}  // namespace

namespace {

// The run folders kept in a game folder's backups.
QStringList runsIn(const QString& gameFolder) {
  return QDir(gameFolder + QStringLiteral("/Vorlund-Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The same archive installed again over its own unchanged files writes nothing and keeps no run,
// so ten reinstalls do not push the real backups out of the rotation; --reinstall, or a file
// changed since, installs it again.
TEST_F(OperationContractTest, AnArchiveInstalledAgainUnchangedIsAlreadyInstalled) {
  writeSettings("Copy");
  const QString game = path(QStringLiteral("game"));
  writeFile(game + "/Maps/DM-Foo.unr", "the map before");
  const QString archive = path(QStringLiteral("source/Foo.zip"));
  writeZip(archive, {{"DM-Foo.unr", "the add-on's map"}, {"FooTex.utx", "its textures"}});
  ASSERT_EQ(run({archive}).exitCode, 0);
  const QStringList first = runsIn(game);
  ASSERT_EQ(first.size(), 1);

  const Result again = run({archive});
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE((again.out + again.err).contains(QStringLiteral(": already installed in ") + game))
      << again.out.toStdString() << again.err.toStdString();
  EXPECT_EQ(runsIn(game), first);
  EXPECT_EQ(stagedLeftIn(game), QStringList{});
  EXPECT_EQ(install({QStringLiteral("--undo"), game}).exitCode, 0);
  EXPECT_EQ(readFile(game + "/Maps/DM-Foo.unr"), QByteArray("the map before"));

  ASSERT_EQ(run({archive}).exitCode, 0);
  ASSERT_EQ(runsIn(game).size(), 1);
  const Result forced = run({QStringLiteral("--reinstall"), archive});
  EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
  EXPECT_EQ(runsIn(game).size(), 2);

  writeFile(game + "/Textures/FooTex.utx", "edited since");
  ASSERT_EQ(run({archive}).exitCode, 0);
  EXPECT_EQ(runsIn(game).size(), 3);
  EXPECT_EQ(readFile(game + "/Textures/FooTex.utx"), QByteArray("its textures"));
  EXPECT_EQ(run({QStringLiteral("--reinstall"), QStringLiteral("--list")}).exitCode, 2);
}

}  // namespace

namespace {

// Uninstalling from the servers takes the add-on's .uz copies out of their redirect folder: a
// package it added loses its copy, a package it replaced gets the copy of the version put back; a
// copy of another version stays. --dry-run says so; --undo of the redirect folder brings them back.
TEST_F(OperationContractTest, AnUninstallTakesTheAddonsCopiesOutOfTheRedirectFolder) {
  useClientAndServer();
  const QString game = path(QStringLiteral("game")), net = path(QStringLiteral("net"));
  const QString web = path(QStringLiteral("web"));
  QFile settings(path(QStringLiteral("vorlund.ini")));
  ASSERT_TRUE(settings.open(QIODevice::Append));
  settings.write("[Redirect Folder]\npath=" + QFile::encodeName(web) + "\n");
  settings.close();
  const QByteArray oldMap = paddedPackage(QStringLiteral("DM-Foo"), 1);
  for (const QString& folder : {game, net}) writeFile(folder + "/Maps/DM-Foo.unr", oldMap);
  ASSERT_EQ(install({QStringLiteral("--redirect-sync"), game, web}).exitCode, 0);
  const QByteArray oldCopy = readFile(web + "/DM-Foo.unr.uz");
  writeZip(path(QStringLiteral("source/Foo.zip")),
           {{"DM-Foo.unr", paddedPackage(QStringLiteral("DM-Foo"), 2)},
            {"FooTex.utx", paddedPackage(QStringLiteral("FooTex"), 3)}});
  writeFile(web + "/Other.u.uz", "not ours");
  const Result installed =
      run({QStringLiteral("--allow-version-change"), path(QStringLiteral("source/Foo.zip"))});
  ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
  const QByteArray newCopy = readFile(web + "/DM-Foo.unr.uz");
  ASSERT_NE(newCopy, oldCopy);
  ASSERT_TRUE(QFile::exists(web + "/FooTex.utx.uz"));
  const QMap<QString, QByteArray> installedWeb = treeOf(web);

  const Result planned =
      run({QStringLiteral("--dry-run"), QStringLiteral("--uninstall"), QStringLiteral("Foo.zip")});
  EXPECT_TRUE(planned.out.contains(web +
                                   ": would remove DM-Foo.unr.uz, FooTex.utx.uz, and make again the .uz of "
                                   "Maps/DM-Foo.unr"))
      << planned.out.toStdString();
  EXPECT_EQ(treeOf(web), installedWeb);

  const Result uninstalled = run({QStringLiteral("--uninstall"), QStringLiteral("Foo.zip")});
  EXPECT_EQ(uninstalled.exitCode, 0) << uninstalled.err.toStdString();
  EXPECT_TRUE(uninstalled.out.endsWith(web + ": removed 2 .uz file(s), made 1 again\n"))
      << uninstalled.out.toStdString();
  EXPECT_EQ(QDir(web).entryList(QDir::Files), (QStringList{"DM-Foo.unr.uz", "Other.u.uz"}));
  const Result checked = install({QStringLiteral("--check"), game, QStringLiteral("--redirect"), web});
  EXPECT_FALSE(checked.out.contains(QStringLiteral("DM-Foo.unr.uz"))) << checked.out.toStdString();

  EXPECT_EQ(install({QStringLiteral("--undo"), web}).exitCode, 0);
  EXPECT_EQ(readFile(web + "/DM-Foo.unr.uz"), newCopy);
  EXPECT_TRUE(QFile::exists(web + "/FooTex.utx.uz"));
}

}  // namespace

namespace {

// One version decision for a client and its server is one line: it names every package that would
// change, every folder, and how to allow it; no line per folder repeats it.
TEST_F(OperationContractTest, AVersionDecisionIsOneLineThatNamesEveryPackageAndHowToAllowIt) {
  useClientAndServer();
  for (const char* folder : {"game", "net"}) {
    writePackage(path(QString::fromUtf8(folder)) + "/System/Engine.u", {}, 2);
    writePackage(path(QString::fromUtf8(folder)) + "/System/Core.u", {}, 3);
  }
  const QString archive = path(QStringLiteral("source/patch.zip"));
  writeZip(archive, {{"Core.u", packageBytes(QStringLiteral("Core"), {}, 6)},
                     {"Engine.u", packageBytes(QStringLiteral("Engine"), {"Core"}, 5)}});
  const Result kept = run({archive});
  EXPECT_EQ(kept.exitCode, 1);
  const QStringList lines = kept.err.split('\n', Qt::SkipEmptyParts);
  // The decision, then the line that ends the run.
  ASSERT_EQ(lines.size(), 2) << kept.err.toStdString();
  EXPECT_EQ(lines.last(), QStringLiteral("vorlund-install: Run ended: 0 archive(s) installed, 1 kept"));
  EXPECT_EQ(lines.first(),
            "vorlund-install: patch.zip kept: it would replace System/Core.u, System/Engine.u by "
            "packages with other GUIDs in " +
                path(QStringLiteral("game")) + ", " + path(QStringLiteral("net")) +
                "; players and servers holding the old one could no longer play together "
                "(--allow-version-change installs it all the same)");
  EXPECT_TRUE(QFile::exists(archive));
}

}  // namespace

namespace {

// On a terminal a failed archive is named with its reason; the window's numbered box
// ("error ? 321") is not printed before it.
TEST_F(OperationContractTest, AFailedArchiveIsNamedWithItsReasonAndNoErrorNumber) {
  writeFile(path(QStringLiteral("source/broken.zip")), "PK\x03\x04 not a zip after all");
  const Result result = run({path(QStringLiteral("source/broken.zip"))});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.startsWith(QStringLiteral("vorlund-install: ") +
                                    path(QStringLiteral("source/broken.zip")) +
                                    QStringLiteral(": not installed in ")))
      << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(QStringLiteral("error ? "))) << result.err.toStdString();
}

}  // namespace

namespace {

// Each command takes its own options: one it does not take, two commands at once, or paths it does
// not want are refused before anything is read, in one line.
TEST_F(OperationContractTest, WhatACommandDoesNotTakeIsAUsageErrorInOneLine) {
  const QString game = path(QStringLiteral("game"));
  const struct {
    QStringList arguments;
    const char* said;
  } cases[] = {
      {{QStringLiteral("--force"), QStringLiteral("--list")}, "--force does not go with --list"},
      {{QStringLiteral("--reinstall"), QStringLiteral("--undo"), game},
       "--reinstall does not go with --undo"},
      {{QStringLiteral("--to"), game, QStringLiteral("a.zip")}, "--to does not go with a run"},
      {{QStringLiteral("--undo"), game, QStringLiteral("--compress"), QStringLiteral("x")},
       "--undo and --compress are two commands: give one"},
      {{QStringLiteral("--undo"), game, QStringLiteral("extra")}, "--undo takes no archive or folder"},
      {{QStringLiteral("--dry-run"), QStringLiteral("--no-wait"), QStringLiteral("--undo"), game},
       "--no-wait does not go with --dry-run"},
      {{QStringLiteral("--server-packages"), QStringLiteral("--no-package-check"), QStringLiteral("a.zip")},
       "--server-packages does not go with --no-package-check"},
      {{QStringLiteral("--server-packages"), QStringLiteral("--list")},
       "--server-packages does not go with --list"},
      {{QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--list")},
       "--format takes tsv or text"},
  };
  for (const auto& c : cases) {
    const Result result = install(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.said;
    const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << result.err.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("vorlund-install: ") + QString::fromUtf8(c.said)))
        << lines.first().toStdString();
  }
  EXPECT_FALSE(QDir(game + "/Vorlund-Backup").exists());
}

}  // namespace

namespace {

// A list of add-ons planted as a FIFO or as a link to an endless device never holds a command: it
// is refused as it is opened, and an install goes on without listing its add-on there.
TEST_F(OperationContractTest, APlantedListThatWouldBlockOrNeverEndIsRefusedAtOnce) {
  const QString game = path(QStringLiteral("game"));
  const QString ledger = game + QStringLiteral("/Vorlund-Backup/ledger.txt");
  writeSettings("Do Nothing");
  const QString archive = path(QStringLiteral("source/Foo.zip"));
  writeZip(archive, {{"DM-Foo.unr", "the map"}});
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
    QDir(game + QStringLiteral("/Vorlund-Backup")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(game + QStringLiteral("/Vorlund-Backup")));
    if (fifo)
      ASSERT_EQ(::mkfifo(QFile::encodeName(ledger).constData(), 0644), 0);
    else
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), ledger));
    QElapsedTimer took;
    took.start();
    const Result listed = run({QStringLiteral("--list")});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains(ledger + QStringLiteral(" cannot be read (")))
        << listed.err.toStdString();
    const Result installed = run({archive});
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_TRUE(installed.err.contains(QStringLiteral("the add-ons of this run are not listed in it")))
        << installed.err.toStdString();
    EXPECT_LT(took.elapsed(), 20000);
    QFile::remove(game + QStringLiteral("/Maps/DM-Foo.unr"));
  }
}

// A backup others can write to, with a link planted where a replaced file is kept (or on the way to
// it): the uninstall that would put that file back never reads through the link, so no file from
// elsewhere (root's own, say) is copied into the game folder; the add-on stays, named.
TEST_F(OperationContractTest, AnUninstallNeverPutsBackAFileThroughALinkInTheBackup) {
  const QString game = path(QStringLiteral("game"));
  writeSettings("Do Nothing");
  writeFile(path(QStringLiteral("secret")), "root's own file");
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere/Maps"))));
  writeFile(path(QStringLiteral("elsewhere/Maps/DM-Foo.unr")), "root's own file");
  for (const bool folderLink : {false, true}) {
    SCOPED_TRACE(folderLink ? "the run folder a link" : "the kept file a link");
    QDir(game).removeRecursively();
    writeFile(game + QStringLiteral("/Maps/DM-Foo.unr"), "the game's map");
    const QString archive = path(QStringLiteral("source/Foo.zip"));
    writeZip(archive, {{"DM-Foo.unr", "the add-on's map"}});
    ASSERT_EQ(run({archive}).exitCode, 0);
    const QStringList runs =
        QDir(game + QStringLiteral("/Vorlund-Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    const QString runFolder = game + QStringLiteral("/Vorlund-Backup/") + runs.first();
    if (folderLink) {
      QDir(runFolder + QStringLiteral("/Maps")).removeRecursively();
      ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere/Maps")), runFolder + QStringLiteral("/Maps")));
    } else {
      ASSERT_TRUE(QFile::remove(runFolder + QStringLiteral("/Maps/DM-Foo.unr")));
      ASSERT_TRUE(
          QFile::link(path(QStringLiteral("secret")), runFolder + QStringLiteral("/Maps/DM-Foo.unr")));
    }
    const Result uninstalled = run({QStringLiteral("--uninstall"), QStringLiteral("Foo.zip")});
    EXPECT_EQ(uninstalled.exitCode, 1) << uninstalled.out.toStdString();
    EXPECT_TRUE(uninstalled.err.contains(QStringLiteral("not followed"))) << uninstalled.err.toStdString();
    EXPECT_EQ(readFile(game + QStringLiteral("/Maps/DM-Foo.unr")), QByteArray("the add-on's map"));
    EXPECT_TRUE(run({QStringLiteral("--list")}).out.startsWith(QStringLiteral("Foo.zip  ")));
  }
}

// A run stopped between the names it gives leaves a journal line for a file it never reached:
// that file is still the one it found, and nothing of it is in the backup. --undo takes back what
// the run did and counts that line as nothing to undo, not as a file "changed since".
TEST_F(OperationContractTest, UndoOfARunCutBetweenItsNamesSkipsTheFilesItNeverReached) {
  const QString game = path(QStringLiteral("game"));
  writeSettings("Do Nothing");
  writeFile(game + QStringLiteral("/Maps/DM-A.unr"), "the old A");
  writeFile(game + QStringLiteral("/Maps/DM-B.unr"), "the old B");
  const QString archive = path(QStringLiteral("source/AB.zip"));
  writeZip(archive, {{"DM-A.unr", "the new A"}, {"DM-B.unr", "the new B"}});
  ASSERT_EQ(run({archive}).exitCode, 0);
  // As the run would have left it, stopped before it replaced DM-B.unr.
  const QStringList runs =
      QDir(game + QStringLiteral("/Vorlund-Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(runs.size(), 1);
  const QString kept =
      game + QStringLiteral("/Vorlund-Backup/") + runs.first() + QStringLiteral("/Maps/DM-B.unr");
  ASSERT_TRUE(QFile::remove(game + QStringLiteral("/Maps/DM-B.unr")));
  ASSERT_TRUE(QFile::rename(kept, game + QStringLiteral("/Maps/DM-B.unr")));

  const Result undone = install({QStringLiteral("--undo"), game});
  EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
  EXPECT_FALSE(undone.err.contains(QStringLiteral("changed since"))) << undone.err.toStdString();
  EXPECT_EQ(readFile(game + QStringLiteral("/Maps/DM-A.unr")), QByteArray("the old A"));
  EXPECT_EQ(readFile(game + QStringLiteral("/Maps/DM-B.unr")), QByteArray("the old B"));
}

}  // namespace
