// Copies for the network passes are made while the local pass goes on, under names nobody sees;
// a network pass names them in its turn, with the names its folder has by then. Copies that no
// longer match are dropped, and a stopped run leaves none behind.

#include "engine/install/network_prestage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/install/destination_folder.h"
#include "engine/install/install_run.h"
#include "engine/install/install_transaction.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "support/zip_builder.h"

namespace {

QStringList filesBelow(const QString& folder, QDir::Filters hidden = {}) {
  QStringList found;
  QDirIterator it(folder, QDir::Files | hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
  // The program's own backups and ledger are not what was installed.
  found.removeIf([](const QString& file) { return file.startsWith(QStringLiteral("Vorlund-Backup/")); });
  found.sort();
  return found;
}

struct stat identityOf(const QString& path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info;
}

class NetworkPrestageTest : public RunFolderTest {
 protected:
  // A file of the local game folder as the local pass would have installed it from entry `index`.
  NetworkPrestage::File localFile(uint64_t index, const char* subfolder, const char* name,
                                  const QByteArray& data) {
    const QString file =
        game() + QLatin1Char('/') + QLatin1String(subfolder) + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, data);
    ArchiveEntry entry;
    entry.index = index;
    entry.name = QLatin1String(name);
    entry.size = static_cast<uint64_t>(data.size());
    return {entry, file, identityOf(file), QLatin1String(subfolder), QLatin1String(name)};
  }
  std::atomic<bool> stop{false};
};

// The copies wait under hidden names, on the disk, until they are taken and committed; a copy of a
// local file changed since it was checked, or into a folder that is no game folder, is not made.
TEST_F(NetworkPrestageTest, CopiesWaitUnseenUntilTakenAndOnlyOfUnchangedFilesIntoGameFolders) {
  const QString notAGame = path(QStringLiteral("plain"));
  QDir().mkpath(notAGame);
  const DestinationFolder network(net()), plain(notAGame);
  NetworkPrestage prestage({&network, &plain}, stop);
  std::vector<NetworkPrestage::File> first{localFile(0, "Maps", "DM-A.unr", "map A"),
                                           localFile(1, "Textures", "A.utx", "textures A")};
  std::vector<NetworkPrestage::File> second{localFile(0, "Maps", "DM-B.unr", "map B")};
  writeFile(second[0].localFile, "changed after it was checked");
  prestage.add(QStringLiteral("first.zip"), first);
  prestage.add(QStringLiteral("second.zip"), second);

  std::optional<NetworkPrestage::Staged> copies = prestage.take(QStringLiteral("first.zip"), net());
  ASSERT_TRUE(copies.has_value());
  EXPECT_EQ(copies->files.size(), 2u);
  EXPECT_EQ(filesBelow(net()), QStringList());           // nothing to be seen yet
  EXPECT_EQ(filesBelow(net(), QDir::Hidden).size(), 2);  // but both are there, staged
  EXPECT_EQ(copies->transaction->commit(), QString());
  EXPECT_EQ(readFile(net() + "/Maps/DM-A.unr"), QByteArray("map A"));
  EXPECT_EQ(readFile(net() + "/Textures/A.utx"), QByteArray("textures A"));

  EXPECT_FALSE(prestage.take(QStringLiteral("first.zip"), notAGame).has_value());
  EXPECT_EQ(filesBelow(notAGame, QDir::Hidden), QStringList());
  EXPECT_FALSE(prestage.take(QStringLiteral("second.zip"), net()).has_value());
  EXPECT_FALSE(prestage.take(QStringLiteral("never queued.zip"), net()).has_value());
  EXPECT_EQ(filesBelow(net(), QDir::Hidden), (QStringList{"Maps/DM-A.unr", "Textures/A.utx"}));
}

// Copies never taken go with the prestage.
TEST_F(NetworkPrestageTest, CopiesNeverTakenLeaveNothingBehind) {
  const DestinationFolder network(net());
  {
    NetworkPrestage prestage({&network}, stop);
    prestage.add(QStringLiteral("first.zip"), {localFile(0, "Maps", "DM-A.unr", "map A")});
    prestage.add(QStringLiteral("second.zip"), {localFile(0, "Sounds", "A.uax", "sound A")});
    prestage.finishQueued();  // both are made, and never taken
    ASSERT_EQ(filesBelow(net(), QDir::Hidden).size(), 2);
  }
  EXPECT_EQ(filesBelow(net(), QDir::Hidden), QStringList());
  EXPECT_FALSE(QDir(net() + "/Sounds").exists());  // a type folder made for a copy goes with it
}

// A file staged ahead takes the name its folder has when it is committed: an archive named
// meanwhile may have brought the same file in another letter case, which it then replaces.
TEST_F(NetworkPrestageTest, AStagedFileTakesTheNameItsFolderHasWhenCommitted) {
  const DestinationFolder network(net());
  InstallTransaction ahead(network, nullptr);
  const InstallTransaction::Staged staged = ahead.stage(QStringLiteral("Maps"), QStringLiteral("dm-x.unr"));
  writeFile(staged.folder + QLatin1Char('/') + staged.stagedName, "the later archive's");
  {
    InstallTransaction earlier(network, nullptr);
    const InstallTransaction::Staged first =
        earlier.stage(QStringLiteral("Maps"), QStringLiteral("DM-X.unr"));
    writeFile(first.folder + QLatin1Char('/') + first.stagedName, "the earlier archive's");
    EXPECT_EQ(earlier.commit(), QString());
  }
  ahead.lookUpNamesAgain();
  EXPECT_EQ(ahead.finalNameOf(staged.stagedName), QStringLiteral("DM-X.unr"));
  EXPECT_EQ(ahead.commit(), QString());
  EXPECT_EQ(filesBelow(net()), QStringList{"Maps/DM-X.unr"});
  EXPECT_EQ(readFile(net() + "/Maps/DM-X.unr"), QByteArray("the later archive's"));
}

// In a whole run: the network folder shows nothing new before its pass, and ends up as the local
// one, with nothing staged left; a run stopped during the local pass leaves no copy behind.
TEST_F(NetworkPrestageTest, ARunShowsTheCopiesOnlyInTheNetworkPassAndAStoppedRunLeavesNone) {
  for (const bool stopEarly : {false, true}) {
    QDir(net()).removeRecursively();
    QDir(game()).removeRecursively();
    QDir().mkpath(net() + "/Maps");
    QDir().mkpath(game() + "/Maps");
    for (const char* name : {"p1.zip", "p2.zip", "p3.zip"})
      writeZip(path(QStringLiteral("source/") + QLatin1String(name)),
               {{QByteArray("DM-") + name + ".unr", QByteArray(3000, name[1])},
                {QByteArray("T-") + name + ".utx", QByteArray(5000, name[1])}});

    struct Watcher : ActingObserver {
      QString net;
      QStringList visibleAtNetworkStart, hiddenAtNetworkStart;
      void destinationsStarted(Destinations where) override {
        ActingObserver::destinationsStarted(where);
        // The copies are made by now (the local pass waited for them), only not to be seen.
        if (where != Destinations::Network) return;
        visibleAtNetworkStart = filesBelow(net);
        hiddenAtNetworkStart = filesBelow(net, QDir::Hidden);
      }
    } observer;
    observer.net = net();
    InstallRun run(settings(ArchiveMode::DoNothing, true), SessionTotals{}, observer);
    if (stopEarly) observer.act = [&](const QString&, const QString&) { run.requestStop(); };
    run.run();

    if (stopEarly) {
      EXPECT_EQ(filesBelow(net(), QDir::Hidden), QStringList());
      continue;
    }
    EXPECT_EQ(observer.visibleAtNetworkStart, QStringList());
    EXPECT_EQ(observer.hiddenAtNetworkStart.size(), 6);
    EXPECT_EQ(filesBelow(net(), QDir::Hidden), filesBelow(game(), QDir::Hidden));
    for (const QString& file : filesBelow(game()))
      EXPECT_EQ(readFile(net() + QLatin1Char('/') + file), readFile(game() + QLatin1Char('/') + file))
          << file.toStdString();
    EXPECT_EQ(run.totals().maps, 6);
  }
}

}  // namespace
