// A batch run stages the next archive of the list while the one before it goes on the disk. What
// that archive says waits for its turn, its files keep hidden names until then, and where the
// world changed meanwhile its early work is dropped and it is installed in its turn, as ever.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/zip_builder.h"

namespace {

using WorkAheadTest = RunFolderTest;

QStringList hiddenFiles(const QStringList& files) {
  QStringList hidden;
  for (const QString& file : files)
    if (file.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.'))) hidden << file;
  return hidden;
}

TEST_F(WorkAheadTest, TheNextArchiveIsStagedBeforeItsTurnAndSaysNothingUntilThen) {
  writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
  writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
  ActingObserver observer;
  QStringList mapsWhenAWasDone, eventsWhenAWasDone;
  observer.act = [&](const QString& archive, const QString&) {
    if (!archive.endsWith(QStringLiteral("a.zip"))) return;
    mapsWhenAWasDone = QDir(path(QStringLiteral("game/Maps"))).entryList(QDir::Files | QDir::Hidden);
    eventsWhenAWasDone = observer.events;
  };
  InstallRun run(settings(ArchiveMode::DoNothing), SessionTotals{}, observer);
  run.run();

  // a.zip is in; b.zip's map is written, under a hidden name only.
  ASSERT_EQ(mapsWhenAWasDone.size(), 2) << qPrintable(mapsWhenAWasDone.join(QLatin1Char(' ')));
  EXPECT_TRUE(mapsWhenAWasDone.contains(QStringLiteral("DM-A.unr")));
  EXPECT_FALSE(mapsWhenAWasDone.contains(QStringLiteral("DM-B.unr")));
  EXPECT_FALSE(eventsWhenAWasDone.contains(QStringLiteral("status:Extracting b.zip")));
  // Then b.zip says all it did in its turn, after a.zip, in the order of an archive of its own.
  const QString maps = path(QStringLiteral("game/Maps"));
  const QStringList after =
      observer.events.mid(observer.events.indexOf(QStringLiteral("status:Extracting b.zip")));
  ASSERT_GE(after.size(), 5);
  EXPECT_EQ(after.mid(0, 5), (QStringList{"status:Extracting b.zip", "cue:loading", "clear boxes",
                                          "box0:dm-b.unr ----> " + maps, "line:dm-b.unr ----> " + maps}));
  EXPECT_EQ(filesBesideBackups(game()), (QStringList{"Maps/DM-A.unr", "Maps/DM-B.unr"}));
}

// The next archive deleted while it is staged ahead: whatever becomes of it, the folder's list of
// add-ons stays readable and lists no add-on without its id (the next command can use it).
TEST_F(WorkAheadTest, AnArchiveDeletedWhileStagedAheadIsNeverListedWithoutItsId) {
  for (const ArchiveMode mode : {ArchiveMode::Copy, ArchiveMode::DoNothing}) {
    QDir(game()).removeRecursively();
    QDir().mkpath(game() + QStringLiteral("/Maps"));
    writeZip(path(QStringLiteral("source/a.zip")), {entry("DM-A.unr")});
    writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
    ActingObserver observer;
    observer.act = [&](const QString& archive, const QString&) {
      if (archive.endsWith(QStringLiteral("a.zip"))) QFile::remove(path(QStringLiteral("source/b.zip")));
    };
    InstallRun(settings(mode), SessionTotals{}, observer).run();
    QString why;
    const std::optional<AddonLedger> ledger = AddonLedger::read(game(), &why);
    ASSERT_TRUE(ledger.has_value()) << why.toStdString();
    for (const AddonLedger::Addon& addon : ledger->addons())
      EXPECT_EQ(addon.id.size(), 40) << addon.name.toStdString();
    EXPECT_TRUE(hiddenFiles(filesBesideBackups(game())).isEmpty());
  }
}

// Each case changes the world once the first archive is done with; the run must end as it would
// have without working ahead: the same files, nothing hidden left behind.
TEST_F(WorkAheadTest, WorkDoneAheadIsDroppedWhereTheWorldChangedAndTheArchiveInstalledInItsTurn) {
  struct Case {
    const char* name;
    ArchiveMode mode;
    std::vector<std::pair<const char*, std::vector<ZipEntry>>> archives;
    // Done when the first archive is done with (the run is passed to stop it).
    std::function<void(InstallRun&, const QString& root)> change;
    QStringList gameFiles;
    QStringList sourceFiles;
  };
  const Case cases[] = {
      {"the next archive holds a file of the first in another letter case",
       ArchiveMode::DoNothing,
       {{"a.zip", {{"DM-X.unr", "first"}}}, {"b.zip", {{"dm-x.UNR", "second"}}}},
       {},
       {"Maps/DM-X.unr"},
       {"a.zip", "b.zip"}},
      {"the run is stopped after the first archive",
       ArchiveMode::DoNothing,
       {{"a.zip", {entry("DM-A.unr")}}, {"b.zip", {entry("DM-B.unr")}}},
       [](InstallRun& run, const QString&) { run.requestStop(); },
       {"Maps/DM-A.unr"},
       {"a.zip", "b.zip"}},
      {"a new archive comes first in the list of a Move run",
       ArchiveMode::Move,
       {{"a.zip", {entry("DM-A.unr")}}, {"c.zip", {entry("DM-C.unr")}}},
       [](InstallRun&, const QString& root) {
         writeZip(root + QStringLiteral("/source/b.zip"), {entry("DM-B.unr")});
       },
       {"Maps/DM-A.unr", "Maps/DM-B.unr"},
       {"c.zip"}},
  };
  for (const Case& c : cases) {
    for (const char* folder : {"source", "game", "archive"}) {
      QDir(path(QString::fromUtf8(folder))).removeRecursively();
      QDir().mkpath(path(QString::fromUtf8(folder)));
    }
    QDir().mkpath(game() + QStringLiteral("/Maps"));
    for (const auto& [name, entries] : c.archives)
      writeZip(path(QStringLiteral("source/") + QString::fromUtf8(name)), entries);
    ActingObserver observer;
    InstallRun run(settings(c.mode), SessionTotals{}, observer);
    bool changed = false;
    observer.act = [&](const QString&, const QString&) {
      if (changed || !c.change) return;
      changed = true;
      c.change(run, root.path());
    };
    run.run();
    const QStringList files = filesBesideBackups(game());
    EXPECT_EQ(files, c.gameFiles) << c.name;
    EXPECT_TRUE(hiddenFiles(files).isEmpty()) << c.name;
    EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), c.sourceFiles) << c.name;
    if (c.gameFiles == QStringList{"Maps/DM-X.unr"}) {
      // The later archive's file replaced the first one's, under the name already there.
      EXPECT_EQ(readFile(game() + QStringLiteral("/Maps/DM-X.unr")), QByteArray("second")) << c.name;
    }
  }
}

}  // namespace
