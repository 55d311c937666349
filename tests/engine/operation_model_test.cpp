// Every operation on add-ons checked against a model, over a client, its server and their redirect
// folder: random sequences (fixed seeds) of installs, uninstalls, adoptions of add-ons copied in by
// hand, bringing a package the server lost back from the client, making a .uz the redirect folder
// lost again, decompressing a .uz into the server, and undos. After each step every folder holds what a fresh
// install of the add-ons still listed would give, the redirect folder holds a copy of the version of every
// package the server loads and nothing else, and each undo brings every folder back to exactly how it was
// before the operation it takes back.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/uz_files.h"
#include "engine/install/install_run.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ops/adopt_operation.h"
#include "engine/ops/bring_operation.h"
#include "engine/ops/redirect_sync_operation.h"
#include "engine/ops/undo_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "engine/ops/uz_operation.h"
#include "engine/package/package_check.h"
#include "run_fixture.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

// A package as large as real ones, so that its .uz is the smaller file and the redirect gets one.
QByteArray package(const char* name, uint8_t seed, const QStringList& needs = {}) {
  return packageBytes(QString::fromUtf8(name), needs, seed) +
         QByteArray("data the clients download ").repeated(800);
}

// Four add-ons that share packages and replace each other's: Shared.utx is in A, B and C (each its
// own version), DM-A.unr in A and D. The maps of A and B need Shared, which each brings along.
struct Addon {
  const char* name;
  std::vector<ZipEntry> entries;
};
const std::vector<Addon>& addons() {
  static const std::vector<Addon> all = {
      {"A.zip", {{"DM-A.unr", package("DM-A", 1, {"Shared"})}, {"Shared.utx", package("Shared", 2)}}},
      {"B.zip", {{"DM-B.unr", package("DM-B", 3, {"Shared"})}, {"Shared.utx", package("Shared", 4)}}},
      {"C.zip", {{"Shared.utx", package("Shared", 5)}, {"CSnd.uax", package("CSnd", 6)}}},
      {"D.zip", {{"DM-A.unr", package("DM-A", 7)}, {"D.umx", package("D", 8)}}},
  };
  return all;
}

class OperationModelTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("zips"))));
    for (const Addon& addon : addons())
      writeZip(path(QStringLiteral("zips/")) + QString::fromUtf8(addon.name), addon.entries);
  }

  // The three folders of one world: a client, its server and their redirect folder, with the game's
  // own files (no packages of the add-ons' names).
  struct World {
    QString client, server, redirect;
    QStringList all() const { return {client, server, redirect}; }
  };
  World makeWorld(const QString& name) {
    const World world{path(name + QStringLiteral("/client")), path(name + QStringLiteral("/server")),
                      path(name + QStringLiteral("/web"))};
    QDir(path(name)).removeRecursively();
    for (const QString& folder : {world.client, world.server}) {
      for (const char* sub : {"Maps", "System", "Textures"})
        EXPECT_TRUE(QDir(folder).mkpath(QString::fromUtf8(sub)));
      writeFile(folder + "/Maps/DM-Deck16.unr", "the game's map");
    }
    EXPECT_TRUE(QDir().mkpath(world.redirect));
    return world;
  }

  // One run that installs an add-on into the client and the server, with the redirect folder.
  void install(const World& world, const char* name) {
    QDir(path(QStringLiteral("source"))).removeRecursively();
    QDir().mkpath(path(QStringLiteral("source")));
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("zips/")) + QString::fromUtf8(name),
                            path(QStringLiteral("source/")) + QString::fromUtf8(name)));
    RunSettings s = settings(ArchiveMode::DoNothing, true);
    s.localFolder = world.client;
    s.networkFolders = {world.server};
    s.redirectFolder = world.redirect;
    s.allowPackageVersionChange = true;  // the add-ons replace each other's packages
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
  }

  static GameFolders foldersOf(const World& world) {
    return {{world.client, world.server}, world.redirect, {}};
  }

  // Every file of the world but the program's own backups, with its bytes.
  static QMap<QString, QByteArray> treeOf(const World& world) {
    QMap<QString, QByteArray> tree;
    for (const QString& folder : world.all())
      for (const QString& file : filesBesideBackups(folder))
        tree.insert(QDir(QFileInfo(folder).path()).relativeFilePath(folder + '/' + file),
                    readFile(folder + '/' + file));
    return tree;
  }
  // The world without its redirect folder, and with the game folders' lists of add-ons (by name).
  static QMap<QString, QByteArray> gameFoldersOf(const World& world) {
    QMap<QString, QByteArray> tree;
    for (const QString& folder : {world.client, world.server}) {
      const QString side = QFileInfo(folder).fileName() + '/';
      for (const QString& file : filesBesideBackups(folder))
        tree.insert(side + file, readFile(folder + '/' + file));
      QString why;
      QByteArray names;
      if (const std::optional<AddonLedger> ledger = AddonLedger::read(folder, &why))
        for (const AddonLedger::Addon& addon : ledger->addons()) names += addon.name.toUtf8() + ' ';
      tree.insert(side + QStringLiteral("(listed)"), names);
    }
    return tree;
  }
  // What is wrong with the redirect folder against the server's packages: a copy missing, of
  // another version, damaged, or of no package.
  static QStringList redirectFaults(const World& world) {
    QStringList faults;
    for (const PackageCheck::Finding& finding :
         PackageCheck::check({world.server}, {}, world.redirect).findings)
      if (finding.folder == world.redirect) faults << finding.text;
    return faults;
  }

  // Takes a file out of the world as a loss would, keeping the very file (a journal knows it by its
  // identity) where the test finds it again: returns where.
  QString outOfTheWorld(const QString& file) {
    static int taken = 0;
    const QString to = path(QStringLiteral("lost/%1").arg(++taken));
    EXPECT_TRUE(QDir().mkpath(path(QStringLiteral("lost"))));
    EXPECT_TRUE(QFile::rename(file, to)) << file.toStdString();
    return to;
  }

  // Where the game keeps a package of the add-ons, by its extension.
  static QString typeFolderOf(const QString& file) {
    static const QMap<QString, QString> folders = {{QStringLiteral("unr"), QStringLiteral("Maps")},
                                                   {QStringLiteral("utx"), QStringLiteral("Textures")},
                                                   {QStringLiteral("uax"), QStringLiteral("Sounds")},
                                                   {QStringLiteral("umx"), QStringLiteral("Music")}};
    return folders.value(QFileInfo(file).suffix());
  }
};

// An operation not yet undone: the world before it, what was installed then, the folders it wrote a
// run in, and the file lost by hand right before it (which its undo loses again).
struct Undoable {
  QMap<QString, QByteArray> tree;
  std::vector<const char*> installed;
  QString what;
  QStringList folders;
  QString lost;
  QString lostTo;        // where the lost file was put out of the world (the same file, found again after)
  QStringList handMade;  // files copied in by hand before it, which its undo leaves
};

TEST_F(OperationModelTest, EveryOperationLeavesWhatTheModelSaysAndUndoTakesItBackExactly) {
  for (const unsigned seed : {1u, 2u, 3u, 11u, 42u}) {
    const World world = makeWorld(QStringLiteral("world"));
    const QDir worldDir(path(QStringLiteral("world")));
    std::mt19937 random(seed);
    std::vector<const char*> installed;  // in the order of their (last) install
    std::vector<Undoable> undoable;
    for (int step = 0; step < 24; ++step) {
      const std::string at = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": ";
      const Addon& addon = addons()[random() % addons().size()];
      const char* name = addon.name;
      const int action = static_cast<int>(random() % 8);
      Undoable before{treeOf(world), installed, QString(), world.all(), QString(), QString(), {}};

      if (action == 0 && !undoable.empty()) {
        // Undo: each folder the operation wrote in; the world is as before that operation.
        const Undoable& last = undoable.back();
        for (const QString& folder : last.folders) {
          UndoOperation undo(folder, true);
          undo.plan({});
          const OperationOutcome outcome = undo.carryOut({});
          EXPECT_TRUE(outcome.problems.isEmpty() ||
                      outcome.problems.first().endsWith(QStringLiteral("holds no Vorlund backup")))
              << at << folder.toStdString() << ": " << outcome.problems.join('\n').toStdString();
        }
        for (const QString& file : last.handMade)
          ASSERT_TRUE(QFile::remove(file)) << at << file.toStdString();
        QMap<QString, QByteArray> expected = last.tree;
        if (!last.lost.isEmpty()) {
          const QString key = worldDir.relativeFilePath(last.lost);
          expected.remove(key);
          ASSERT_EQ(treeOf(world), expected) << at << "undo of " << last.what.toStdString();
          ASSERT_TRUE(QFile::rename(last.lostTo, last.lost));  // found again, the very file
        }
        ASSERT_EQ(treeOf(world), last.tree) << at << "undo of " << last.what.toStdString();
        installed = last.installed;
        undoable.pop_back();
        continue;
      }

      if (action == 4) {
        // The server lost Shared.utx; the client's copy is brought, and nothing else.
        const QString lost = world.server + QStringLiteral("/Textures/Shared.utx");
        if (!QFile::exists(lost)) continue;
        const QString lostTo = outOfTheWorld(lost);
        BringOperation bring(world.client, {world.server});
        bring.plan({});
        if (bring.copies() == 0) {  // no map there needs it
          ASSERT_TRUE(QFile::rename(lostTo, lost));
          continue;
        }
        EXPECT_EQ(bring.copies(), 1u) << at << bring.description().lines.join('\n').toStdString();
        const OperationOutcome outcome = bring.carryOut({});
        ASSERT_FALSE(outcome.failed) << at << outcome.problems.join('\n').toStdString();
        before.what = QStringLiteral("bring of Shared.utx");
        before.folders = {world.server};
        before.lost = lost;
        before.lostTo = lostTo;
      } else if (action == 5) {
        // The redirect folder lost one of its copies; syncing makes the same copy again.
        const QStringList copies = QDir(world.redirect).entryList({QStringLiteral("*.uz")}, QDir::Files);
        if (copies.isEmpty()) continue;
        const QString lost = world.redirect + '/' + copies[static_cast<qsizetype>(random() % copies.size())];
        before.lostTo = outOfTheWorld(lost);
        RedirectSyncOperation sync(world.server, world.redirect);
        sync.plan({});
        const OperationOutcome outcome = sync.carryOut({});
        ASSERT_FALSE(outcome.failed) << at << outcome.problems.join('\n').toStdString();
        before.what = QStringLiteral("redirect sync of ") + QFileInfo(lost).fileName();
        before.folders = {world.redirect};
        before.lost = lost;
      } else if (action == 6) {
        // A .uz of one of the add-on's packages decompressed into the server: where the server holds
        // that package in other bytes it is refused, in the same bytes nothing is written; either
        // way the world stays as it was, and there is nothing to undo.
        const ZipEntry& entry = addon.entries[random() % addon.entries.size()];
        const QString packageName = QString::fromUtf8(entry.name);
        const QString folder = world.server + '/' + typeFolderOf(packageName);
        if (!QFile::exists(folder + '/' + packageName)) continue;
        const QString scratch = path(QStringLiteral("scratch"));
        QDir(scratch).removeRecursively();
        writeFile(scratch + '/' + packageName, entry.data);
        ASSERT_TRUE(UzFiles::compress({scratch + '/' + packageName}, scratch).why.isEmpty());
        UzOperation decompress(UzOperation::Direction::Decompress, {scratch + '/' + packageName + ".uz"},
                               folder);
        decompress.plan({});
        const bool differs = readFile(folder + '/' + packageName) != entry.data;
        EXPECT_EQ(decompress.carryOut({}).failed, differs) << at << packageName.toStdString();
        ASSERT_EQ(treeOf(world), before.tree) << at << "decompress of " << packageName.toStdString();
        continue;
      } else if (action == 7) {
        // The add-on copied into both game folders by hand (where none of its files is yet), then
        // adopted, and the redirect folder synced with the server: as if it had been installed.
        if (std::find(installed.begin(), installed.end(), name) != installed.end()) continue;
        QStringList copies;
        for (const ZipEntry& entry : addon.entries)
          for (const QString& folder : {world.client, world.server})
            copies << folder + '/' + typeFolderOf(QString::fromUtf8(entry.name)) + '/' +
                          QString::fromUtf8(entry.name);
        if (std::any_of(copies.begin(), copies.end(),
                        [](const QString& file) { return QFile::exists(file); }))
          continue;
        for (qsizetype i = 0; i < copies.size(); ++i) writeFile(copies[i], addon.entries[size_t(i / 2)].data);
        AdoptOperation adopt(foldersOf(world), path(QStringLiteral("zips/")) + QString::fromUtf8(name));
        adopt.plan({});
        const OperationOutcome adopted = adopt.carryOut({});
        ASSERT_FALSE(adopted.failed) << at << adopted.problems.join('\n').toStdString();
        const qsizetype copiesBefore =
            QDir(world.redirect).entryList({QStringLiteral("*.uz")}, QDir::Files).size();
        RedirectSyncOperation sync(world.server, world.redirect);
        sync.plan({});
        const OperationOutcome synced = sync.carryOut({});
        ASSERT_FALSE(synced.failed) << at << synced.problems.join('\n').toStdString();
        installed.push_back(name);
        before.what = QStringLiteral("adoption of ") + QString::fromUtf8(name);
        before.folders = {world.client, world.server};
        if (QDir(world.redirect).entryList({QStringLiteral("*.uz")}, QDir::Files).size() != copiesBefore)
          before.folders << world.redirect;
        before.handMade = copies;
      } else {
        const auto found = std::find(installed.begin(), installed.end(), name);
        if (found == installed.end()) {
          install(world, name);
          installed.push_back(name);
          before.what = QStringLiteral("install ");
        } else {
          UninstallOperation uninstall(foldersOf(world), QString::fromUtf8(name), false);
          uninstall.plan({});
          const OperationOutcome outcome = uninstall.carryOut({});
          ASSERT_FALSE(outcome.failed) << at << outcome.problems.join('\n').toStdString();
          installed.erase(found);
          before.what = QStringLiteral("uninstall ");
        }
        before.what += QString::fromUtf8(name);
      }
      // What was lost by hand is whole again, byte for byte.
      if (!before.lost.isEmpty()) {
        ASSERT_EQ(treeOf(world), before.tree) << at << before.what.toStdString();
      }
      undoable.push_back(before);

      const World fresh = makeWorld(QStringLiteral("fresh"));
      for (const char* each : installed) install(fresh, each);
      ASSERT_EQ(gameFoldersOf(world), gameFoldersOf(fresh)) << at << before.what.toStdString();
      ASSERT_EQ(redirectFaults(world), QStringList{}) << at << before.what.toStdString();
    }
  }
}

// A .uz decompressed where its package already is, in the same bytes, leaves that very file: named
// over it, the file would be another one to the run that installed it, whose undo would then keep it.
TEST_F(OperationModelTest, DecompressingOverTheSameBytesLeavesTheFileForItsRunsUndo) {
  const World world = makeWorld(QStringLiteral("world"));
  const QMap<QString, QByteArray> before = treeOf(world);
  install(world, "D.zip");
  const QString scratch = path(QStringLiteral("scratch"));
  writeFile(scratch + "/D.umx", addons()[3].entries[1].data);
  ASSERT_TRUE(UzFiles::compress({scratch + "/D.umx"}, scratch).why.isEmpty());
  UzOperation decompress(UzOperation::Direction::Decompress, {scratch + "/D.umx.uz"},
                         world.server + "/Music");
  decompress.plan({});
  const OperationOutcome outcome = decompress.carryOut({});
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.problems,
            QStringList{world.server + "/Music/D.umx is there already, with the same bytes: left as it is"});
  for (const QString& folder : world.all()) {
    UndoOperation undo(folder, true);
    undo.plan({});
    const OperationOutcome undone = undo.carryOut({});
    EXPECT_TRUE(undone.problems.isEmpty()) << undone.problems.join('\n').toStdString();
  }
  EXPECT_EQ(treeOf(world), before);
}

// An adoption is a run of its own in each folder: undone, the lists are as before and no file moved.
TEST_F(OperationModelTest, AnAdoptionIsTakenBackByUndoAlone) {
  const World world = makeWorld(QStringLiteral("world"));
  install(world, "B.zip");
  for (const QString& folder : {world.client, world.server}) {
    ASSERT_TRUE(QDir().mkpath(folder + "/Music"));
    writeFile(folder + "/Maps/DM-A.unr", package("DM-A", 7));
    writeFile(folder + "/Music/D.umx", package("D", 8));
  }
  const QMap<QString, QByteArray> before = gameFoldersOf(world);
  AdoptOperation adopt(foldersOf(world), path(QStringLiteral("zips/D.zip")));
  adopt.plan({});
  EXPECT_EQ(adopt.description().lines.size(), 2 * 3);  // each folder: two files, then its line
  EXPECT_EQ(gameFoldersOf(world), before);
  const OperationOutcome adopted = adopt.carryOut({});
  EXPECT_FALSE(adopted.failed) << adopted.problems.join('\n').toStdString();
  EXPECT_EQ(gameFoldersOf(world)[QStringLiteral("client/(listed)")], QByteArray("B.zip D.zip "));
  for (const QString& folder : {world.client, world.server}) {
    UndoOperation undo(folder, true);
    undo.plan({});
    EXPECT_TRUE(undo.description().lines.first().startsWith(
        QStringLiteral("Would undo the run that installed D.zip")))
        << undo.description().lines.join('\n').toStdString();
    EXPECT_FALSE(undo.carryOut({}).failed);
  }
  EXPECT_EQ(gameFoldersOf(world), before);

  // A file another add-on of the list wrote is never claimed.
  AdoptOperation claim(foldersOf(world), path(QStringLiteral("zips/A.zip")));
  claim.plan({});
  const QString problems = claim.description().problems.join('\n');
  EXPECT_TRUE(
      problems.contains(world.client + QStringLiteral(": Textures/Shared.utx: listed already, as B.zip's")))
      << problems.toStdString();
}

}  // namespace
