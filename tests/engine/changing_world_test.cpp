// The world changes while an archive is being installed, not only between archives: a source
// archive replaced while it is read, after it was staged ahead, or between passes; one that
// arrives while the local pass goes on; a game folder swapped while its files go on the disk; a
// stop after the first archive. Nothing is lost, and nothing is installed that the run did not
// read whole from the file it steps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/package_builder.h"
#include "support/zip_builder.h"

namespace {

// Acts once, at the first event a test picks: during an archive (an entry routed, its packages
// judged right before the sync and the names) or as an archive is done with in a destination.
class WorldChanger : public RecordingObserver {
 public:
  enum class When { EntryRouted, PackagesJudged, ArchiveFinished };
  When when = When::ArchiveFinished;
  std::function<bool(const QString& archive, const QString& destination)> onlyFor;  // all when empty
  std::function<void()> change;

  void entryRouted(const RoutedEntry& routed) override {
    RecordingObserver::entryRouted(routed);
    if (when == When::EntryRouted) fire({}, {});
  }
  void packagesJudged(const QString&) override {
    if (when == When::PackagesJudged) fire({}, {});
  }
  void archiveFinished(const QString& archive, const QString& destination, bool, const QString&) override {
    if (when == When::ArchiveFinished) fire(archive, destination);
  }
  bool fired() const { return fired_; }

 private:
  void fire(const QString& archive, const QString& destination) {
    if (fired_ || (onlyFor && !onlyFor(archive, destination))) return;
    fired_ = true;
    change();
  }
  bool fired_ = false;
};

class ChangingWorldTest : public RunFolderTest {
 protected:
  QString source(const QString& name = QString()) const {
    return path(QStringLiteral("source")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
  }
  // Saves a newer archive of that name as a browser does: written beside it, renamed over it.
  void replaceBySaving(const QString& name, const QByteArray& map, const QByteArray& content) {
    const QString part = source(name + QStringLiteral(".part"));
    writeZip(part, {{map, content, true}});  // stored, so the test can tell the versions apart
    ASSERT_EQ(::rename(QFile::encodeName(part).constData(), QFile::encodeName(source(name)).constData()), 0);
  }
  QStringList sourceFiles() const { return QDir(source()).entryList(QDir::Files); }
  static bool changedLineFor(const RecordingObserver& observer, const char* archive) {
    return observer.events.contains(QStringLiteral("line:") + QLatin1String(archive) +
                                    QStringLiteral(" changed during the run; it stays in the source folder"));
  }
};

// A newer archive saved over one while it is being read: neither version goes in anywhere, and
// the newer one stays in the source folder, named.
TEST_F(ChangingWorldTest, AnArchiveReplacedWhileItIsReadGoesNowhereAndStays) {
  struct Case {
    const char* label;
    ArchiveMode mode;
    bool network;
  };
  for (const Case c : {Case{"local, Delete", ArchiveMode::Delete, false},
                       Case{"local and network, Move", ArchiveMode::Move, true}}) {
    writeZip(source(QStringLiteral("a.zip")), {{"DM-A.unr", "old"}, {"T-A.utx", "old"}});
    WorldChanger observer;
    observer.when = WorldChanger::When::EntryRouted;
    observer.change = [&] { replaceBySaving(QStringLiteral("a.zip"), "DM-A.unr", "new"); };
    InstallRun(settings(c.mode, c.network), SessionTotals{}, observer).run();
    ASSERT_TRUE(observer.fired()) << c.label;
    EXPECT_EQ(readFile(source(QStringLiteral("a.zip"))).contains("new"), true) << c.label;
    EXPECT_EQ(everythingBelow(game()), QStringList{"Maps"}) << c.label;
    EXPECT_EQ(everythingBelow(net()), QStringList{"Maps"}) << c.label;
    EXPECT_TRUE(changedLineFor(observer, "a.zip")) << c.label << observer.events.join('|').toStdString();
    QFile::remove(source(QStringLiteral("a.zip")));
  }
}

// The next archive is staged while the one before it goes on the disk; replaced after that, it is
// not installed from what was staged (nor at all), and what was staged goes.
TEST_F(ChangingWorldTest, AnArchiveReplacedAfterItWasStagedAheadIsNotInstalled) {
  writeZip(source(QStringLiteral("a.zip")), {entry("DM-A.unr")});
  writeZip(source(QStringLiteral("b.zip")), {{"DM-B.unr", "old"}});
  writeZip(source(QStringLiteral("c.zip")), {entry("DM-C.unr")});
  WorldChanger observer;
  observer.onlyFor = [this](const QString& archive, const QString& destination) {
    return archive.endsWith(QLatin1String("a.zip")) && destination == game();
  };
  observer.change = [&] {
    // b.zip was staged ahead while a.zip was synced.
    EXPECT_TRUE(everythingBelow(game()).join('|').contains(QLatin1String(".vorlund-staged")));
    replaceBySaving(QStringLiteral("b.zip"), "DM-B.unr", "new");
  };
  InstallRun(settings(ArchiveMode::Move, true), SessionTotals{}, observer).run();
  ASSERT_TRUE(observer.fired());
  for (const QString& folder : {game(), net()})
    EXPECT_EQ(everythingBelow(folder), (QStringList{"Maps", "Maps/DM-A.unr", "Maps/DM-C.unr"}))
        << folder.toStdString();
  EXPECT_EQ(sourceFiles(), QStringList{"b.zip"});
  EXPECT_TRUE(readFile(source(QStringLiteral("b.zip"))).contains("new"));
  EXPECT_TRUE(changedLineFor(observer, "b.zip")) << observer.events.join('|').toStdString();
}

// An archive that arrives while the local pass goes on is installed by the network pass only: it
// is not deleted, since the client never got it.
TEST_F(ChangingWorldTest, AnArchiveTheLocalPassNeverSawStaysInTheSourceFolder) {
  writeZip(source(QStringLiteral("a.zip")), {entry("DM-A.unr")});
  WorldChanger observer;
  observer.onlyFor = [this](const QString&, const QString& destination) { return destination == game(); };
  observer.change = [&] { writeZip(source(QStringLiteral("0-late.zip")), {entry("DM-Late.unr")}); };
  InstallRun(settings(ArchiveMode::Delete, true), SessionTotals{}, observer).run();
  ASSERT_TRUE(observer.fired());
  EXPECT_EQ(sourceFiles(), QStringList{"0-late.zip"});
  EXPECT_FALSE(QFileInfo::exists(game() + QStringLiteral("/Maps/DM-Late.unr")));
  EXPECT_EQ(observer.only(QStringLiteral("line:0-late.zip was left in the source folder: ")).size(), 1)
      << observer.events.join('|').toStdString();
}

// The game folder swapped for another while an archive's files go on the disk (seconds on a slow
// share): no name is given in either folder, and the archive stays.
TEST_F(ChangingWorldTest, AGameFolderSwappedDuringTheSyncGetsNoNames) {
  writePackage(path(QStringLiteral("pkg/DM-Needs.unr")), {"NoSuchTextures"}, 1);
  writeZip(source(QStringLiteral("a.zip")),
           {{"DM-Needs.unr", readFile(path(QStringLiteral("pkg/DM-Needs.unr")))}});
  const QString away = path(QStringLiteral("away"));
  WorldChanger observer;
  observer.when = WorldChanger::When::PackagesJudged;  // after the first look at the folder
  observer.change = [&] {
    ASSERT_TRUE(QDir().rename(game(), away));
    ASSERT_TRUE(QDir().mkpath(game() + QStringLiteral("/Maps")));
  };
  RunSettings s = settings(ArchiveMode::Move, false);
  s.checkPackages = true;
  InstallRun(s, SessionTotals{}, observer).run();
  ASSERT_TRUE(observer.fired());
  EXPECT_EQ(everythingBelow(away), QStringList{"Maps"});
  EXPECT_EQ(everythingBelow(game()), QStringList{"Maps"});
  EXPECT_EQ(sourceFiles(), QStringList{"a.zip"});
}

// The game folder swapped while the first archive goes on the disk and the second was staged
// ahead into a type folder the first one made: neither gets a name, and no folder of the run's is
// left in the folder given up.
TEST_F(ChangingWorldTest, AGameFolderGivenUpKeepsNoFolderTheRunMade) {
  writePackage(path(QStringLiteral("pkg/DM-Needs.unr")), {"NoSuchTextures"}, 1);
  writeZip(source(QStringLiteral("a.zip")),
           {{"DM-Needs.unr", readFile(path(QStringLiteral("pkg/DM-Needs.unr")))}, entry("T-A.utx")});
  writeZip(source(QStringLiteral("b.zip")), {entry("T-B.utx")});
  const QString away = path(QStringLiteral("away"));
  WorldChanger observer;
  observer.when = WorldChanger::When::PackagesJudged;
  observer.change = [&] {
    EXPECT_TRUE(everythingBelow(game()).contains(QStringLiteral("Textures")));
    ASSERT_TRUE(QDir().rename(game(), away));
    ASSERT_TRUE(QDir().mkpath(game() + QStringLiteral("/Maps")));
  };
  InstallRun(settings(ArchiveMode::Move, false), SessionTotals{}, observer).run();
  ASSERT_TRUE(observer.fired());
  EXPECT_EQ(everythingBelow(away), QStringList{"Maps"});
  EXPECT_EQ(everythingBelow(game()), QStringList{"Maps"});
  EXPECT_EQ(sourceFiles(), (QStringList{"a.zip", "b.zip"}));
}

// A stop asked for while the first archive is done with ends the run there in every archive
// mode: the first archive has had its step, the others are untouched and not installed.
TEST_F(ChangingWorldTest, AStopAfterTheFirstArchiveEndsTheRunInEveryMode) {
  struct Case {
    ArchiveMode mode;
    QStringList source;
    QStringList archive;
  };
  const Case cases[] = {
      {ArchiveMode::Move, {"b.zip", "c.zip"}, {"a.zip"}},
      {ArchiveMode::Delete, {"b.zip", "c.zip"}, {}},
      {ArchiveMode::Copy, {"a.zip", "b.zip", "c.zip"}, {"a.zip"}},
      {ArchiveMode::DoNothing, {"a.zip", "b.zip", "c.zip"}, {}},
  };
  for (const Case& c : cases) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
      writeZip(source(QLatin1String(name)), {entry((QByteArray("DM-") + name + ".unr").constData())});
    QDir(game() + QStringLiteral("/Maps")).removeRecursively();
    QDir(path(QStringLiteral("archive"))).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(game() + QStringLiteral("/Maps")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("archive"))));
    WorldChanger observer;
    InstallRun run(settings(c.mode, false), SessionTotals{}, observer);
    observer.change = [&run] { run.requestStop(); };
    run.run();
    const QString label = archiveModeText(c.mode);
    EXPECT_EQ(everythingBelow(game()), (QStringList{"Maps", "Maps/DM-a.zip.unr"})) << label.toStdString();
    EXPECT_EQ(sourceFiles(), c.source) << label.toStdString();
    EXPECT_EQ(QDir(path(QStringLiteral("archive"))).entryList(QDir::Files), c.archive) << label.toStdString();
    for (const QString& file : sourceFiles()) QFile::remove(source(file));
  }
}

}  // namespace
