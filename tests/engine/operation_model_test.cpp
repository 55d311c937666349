// Every operation on add-ons checked against a model, over a client, its server and their redirect
// folder: random sequences (fixed seeds) of installs, uninstalls, adoptions and undos. After each
// step every folder holds what a fresh install of the add-ons still listed would give, the redirect
// folder holds a copy of the version of every package the server loads and nothing else, and each
// undo brings every folder back to exactly how it was before the operation it takes back.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <random>
#include <vector>

#include "engine/install/install_run.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ops/adopt_operation.h"
#include "engine/ops/undo_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "engine/package/package_check.h"
#include "run_fixture.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

// A package as large as real ones, so that its .uz is the smaller file and the redirect gets one.
QByteArray package(const char* name, uint8_t seed) {
  return packageBytes(QString::fromUtf8(name), {}, seed) +
         QByteArray("data the clients download ").repeated(800);
}

// Four add-ons that share packages and replace each other's: Shared.utx is in A, B and C (each its
// own version), DM-A.unr in A and D.
struct Addon {
  const char* name;
  std::vector<ZipEntry> entries;
};
const std::vector<Addon>& addons() {
  static const std::vector<Addon> all = {
      {"A.zip", {{"DM-A.unr", package("DM-A", 1)}, {"Shared.utx", package("Shared", 2)}}},
      {"B.zip", {{"DM-B.unr", package("DM-B", 3)}, {"Shared.utx", package("Shared", 4)}}},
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

  static GameFolders foldersOf(const World& world) { return {{world.client, world.server}, world.redirect}; }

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
};

TEST_F(OperationModelTest, EveryOperationLeavesWhatTheModelSaysAndUndoTakesItBackExactly) {
  for (const unsigned seed : {1u, 2u, 3u, 11u, 42u}) {
    const World world = makeWorld(QStringLiteral("world"));
    std::mt19937 random(seed);
    std::vector<const char*> installed;  // in the order of their (last) install
    // For each operation not yet undone: the world before it, and what was installed then.
    struct Before {
      QMap<QString, QByteArray> tree;
      std::vector<const char*> installed;
      QString what;
    };
    std::vector<Before> undoable;
    for (int step = 0; step < 14; ++step) {
      const char* name = addons()[random() % addons().size()].name;
      const auto found = std::find(installed.begin(), installed.end(), name);
      const int action = static_cast<int>(random() % 4);
      const Before before{treeOf(world), installed, QString()};
      QString did;
      if (action == 0 && !undoable.empty()) {
        // Undo: each folder of the world, newest first; the world is as before that operation.
        did = QStringLiteral("undo of ") + undoable.back().what;
        for (const QString& folder : world.all()) {
          UndoOperation undo(folder, true);
          undo.plan({});
          const OperationOutcome outcome = undo.carryOut({});
          EXPECT_TRUE(outcome.problems.isEmpty() ||
                      outcome.problems.first().endsWith(QStringLiteral("holds no Vorlund backup")))
              << seed << "/" << step << ": " << outcome.problems.join('\n').toStdString();
        }
        ASSERT_EQ(treeOf(world), undoable.back().tree)
            << "seed " << seed << ", step " << step << ": " << did.toStdString();
        installed = undoable.back().installed;
        undoable.pop_back();
        continue;
      }
      if (found == installed.end()) {
        install(world, name);
        installed.push_back(name);
        did = QStringLiteral("install ");
      } else {
        UninstallOperation uninstall(foldersOf(world), QString::fromUtf8(name), false);
        uninstall.plan({});
        const OperationOutcome outcome = uninstall.carryOut({});
        ASSERT_FALSE(outcome.failed) << outcome.problems.join('\n').toStdString();
        installed.erase(found);
        did = QStringLiteral("uninstall ");
      }
      did += QString::fromUtf8(name);
      undoable.push_back({before.tree, before.installed, did});

      const World fresh = makeWorld(QStringLiteral("fresh"));
      for (const char* addon : installed) install(fresh, addon);
      ASSERT_EQ(gameFoldersOf(world), gameFoldersOf(fresh))
          << "seed " << seed << ", step " << step << ": " << did.toStdString();
      ASSERT_EQ(redirectFaults(world), QStringList{})
          << "seed " << seed << ", step " << step << ": " << did.toStdString();
    }
  }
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
