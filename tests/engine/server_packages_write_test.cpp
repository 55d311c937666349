// A server's ServerPackages= lines kept with its add-ons: written into the ini the game reads when
// the user asks, an update replacing its family's line where it stands, taken out by the add-on's
// uninstall (or the uninstall refused for a line that came from elsewhere), each step undone by
// --undo, and every byte of the lines not changed as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/install/addon_uninstall.h"
#include "engine/install/backup_journal.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/install/server_ini_write.h"
#include "engine/ops/undo_operation.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

class ServerPackagesWriteTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    for (const QString& folder : {game(), net()}) writePackage(folder + "/System/Core.u", {}, 1);
    writeFile(ini(), kIni);
  }
  QString ini() const { return net() + "/System/UnrealTournament.ini"; }

  // Installs `archive` (a mutator's code package and a map) into the client and the server.
  QStringList install(const QString& archive, const QString& package, uint8_t guid, bool dryRun = false) {
    writeZip(path("source/") + archive,
             {{(package + ".u").toUtf8(), packageBytes(package, {"Core"}, guid)},
              {("DM-" + package + ".unr").toUtf8(),
               packageBytes("DM-" + package, {"Core"}, static_cast<uint8_t>(guid + 100))}});
    RunSettings s = settings(ArchiveMode::Delete, true);
    s.writeServerPackages = true;
    s.dryRun = dryRun;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    return observer.events;
  }
  static AddonUninstall::Done uninstall(const QString& folder, const QString& name) {
    return AddonUninstall::carryOut(folder, name, false, BackupJournal::newRunName());
  }

  // An admin's ini: 8-bit text with CR LF, and its last line without an end.
  const QByteArray kHead = "[URL]\r\nMap=Index.unr\r\n[Engine.GameEngine]\r\nServerName=Caf\xe9 Frag\r\n";
  const QByteArray kTail = "ServerActors=MyMutator1.Main\r\n[UWeb.WebServer]\r\nbEnabled=False";
  const QByteArray kIni = kHead + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\n" + kTail;
};

TEST_F(ServerPackagesWriteTest, AnUpdateReplacesItsLineUninstallTakesItOutAndUndoBringsEachStepBack) {
  // A dry run says what it would write, and writes nothing.
  const QStringList planned = install("MyMutator1.zip", "MyMutator1", 3, true);
  EXPECT_EQ(planned.filter("ServerPackages"),
            QStringList{"line:MyMutator1.zip brings MyMutator1.u, which clients download; " + ini() +
                        ": would write + ServerPackages=MyMutator1"})
      << planned.join('\n').toStdString();
  EXPECT_EQ(readFile(ini()), kIni);

  // The first version's line goes after the last one; the client's ini is no server's.
  const QByteArray first =
      kHead + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\nServerPackages=MyMutator1\r\n" +
      kTail;
  QStringList events = install("MyMutator1.zip", "MyMutator1", 3);
  EXPECT_EQ(readFile(ini()), first) << events.join('\n').toStdString();
  EXPECT_FALSE(QFile::exists(game() + "/System/UnrealTournament.ini"));

  // The next version takes its place; the ServerActors line naming the old one is said, not edited.
  const QByteArray second =
      kHead + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\nServerPackages=MyMutator2\r\n" +
      kTail;
  events = install("MyMutator2.zip", "MyMutator2", 4);
  EXPECT_EQ(readFile(ini()), second) << events.join('\n').toStdString();
  EXPECT_EQ(events.filter("ServerPackages="),
            QStringList{"message:MyMutator2.zip brings MyMutator2.u, which clients download; " + ini() +
                        ": ServerPackages=MyMutator1 (line 7) -> ServerPackages=MyMutator2; MyMutator1 is "
                        "named too in System/UnrealTournament.ini line 8"});

  // The first version's package is still named by the admin's ServerActors line: refused.
  AddonUninstall::Done refused = uninstall(net(), "MyMutator1.zip");
  EXPECT_EQ(refused.failed,
            "System/UnrealTournament.ini line 8 (ServerActors=MyMutator1.Main) names MyMutator1, which "
            "uninstalling MyMutator1.zip would remove: the server would not start (take the line out first)");
  EXPECT_TRUE(QFile::exists(net() + "/System/MyMutator1.u"));

  // The second's own line goes with it.
  const AddonUninstall::Done done = uninstall(net(), "MyMutator2.zip");
  ASSERT_EQ(done.failed, "");
  EXPECT_EQ(readFile(ini()), kIni);
  EXPECT_FALSE(QFile::exists(net() + "/System/MyMutator2.u"));

  // Each step comes back, newest first.
  for (const QByteArray& before : {second, first, kIni}) {
    BackupJournal::Undone undone;
    ASSERT_TRUE(BackupJournal::undoNewest(net(), undone));
    EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('\n').toStdString();
    EXPECT_EQ(readFile(ini()), before) << undone.run.toStdString();
  }
}

// The window installs archive by archive, and writes the lines after each: a run that writes the
// ini twice is undone in one step, back to the ini before it.
TEST_F(ServerPackagesWriteTest, ARunThatWritesTheIniTwiceIsUndoneInOneStep) {
  RunSettings s = settings(ArchiveMode::DoNothing, true);
  s.writeServerPackages = true;
  RecordingObserver observer;
  {
    // The run holds its folders while it lasts.
    InstallRun run(s, SessionTotals{}, observer);
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
      const QString archive = path("source/") + name + ".zip";
      writeZip(archive, {{(name + ".u").toUtf8(), packageBytes(name, {"Core"}, name == "First" ? 3 : 4)}});
      ASSERT_TRUE(run.installArchive(archive, net(), false)) << observer.events.join('\n').toStdString();
    }
  }
  EXPECT_EQ(readFile(ini()),
            kHead +
                "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\nServerPackages=First\r\n"
                "ServerPackages=Second\r\n" +
                kTail);
  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(net(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('\n').toStdString();
  EXPECT_EQ(readFile(ini()), kIni);
}

// A run killed while it writes the ini leaves it whole, old or new, and whatever comes next (an
// undo, the add-on's uninstall) leaves the ini as it was before the run, and nothing of ours.
TEST_F(ServerPackagesWriteTest, ARunKilledWhileItWritesTheIniLeavesItWhole) {
  const char* nexts[] = {"undo", "uninstall"};
  for (const char* next : nexts) {
    for (int killAt = 1; killAt <= 2; ++killAt) {
      const std::string where = std::string(next) + ", killed at step " + std::to_string(killAt);
      for (const char* folder : {"source", "game", "net"}) QDir(path(folder)).removeRecursively();
      SetUp();
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ServerIniWrite::setAfterStep([killAt](int step) {
          if (step == killAt) ::_exit(0);
        });
        install("Other.zip", "Other", 3);
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
      const QByteArray written =
          kHead + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\nServerPackages=Other\r\n" +
          kTail;
      EXPECT_EQ(readFile(ini()), killAt == 1 ? kIni : written) << where;
      if (QByteArray(next) == "undo") {
        UndoOperation undo(net(), true);
        undo.plan({});
        const OperationOutcome outcome = undo.carryOut({});
        EXPECT_FALSE(outcome.failed) << where << ": "
                                     << (outcome.lines + outcome.problems).join('\n').toStdString();
        EXPECT_TRUE(outcome.problems.isEmpty()) << where << ": " << outcome.problems.join('\n').toStdString();
      } else {
        const AddonUninstall::Done done = uninstall(net(), "Other.zip");
        EXPECT_EQ(done.failed, "") << where;
      }
      EXPECT_EQ(readFile(ini()), kIni) << where;
      EXPECT_FALSE(QFile::exists(net() + "/System/Other.u")) << where;
      QDirIterator ours(net(), {QStringLiteral(".vorlund-*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
      EXPECT_FALSE(ours.hasNext()) << where << ": " << ours.next().toStdString();
    }
  }
}

// A map vote that writes ServerPackages itself at every map change would lose the edit: the game's
// ini stays as it is, and the vote's config is named instead, unless it names the package already.
TEST_F(ServerPackagesWriteTest, AMapVoteThatWritesServerPackagesItselfIsNamedInstead) {
  writeFile(
      net() + "/System/MVE_Config.ini",
      "[MVES.MapVote]\r\nbOverrideServerPackages=True\r\nMainServerPackages=SoldierSkins,\"Named\"\r\n");
  for (const bool dryRun : {true, false}) {
    const QStringList events = install("MyMutator1.zip", "MyMutator1", 3, dryRun);
    EXPECT_EQ(
        events.filter("ServerPackages"),
        QStringList{
            "line:MyMutator1.zip brings MyMutator1.u, which clients download; " + net() +
            ": the map vote writes ServerPackages at every map change (System/MVE_Config.ini line 2: "
            "bOverrideServerPackages=True): add MyMutator1 to its MainServerPackages= (line 3) instead"})
        << events.join('\n').toStdString();
    EXPECT_EQ(readFile(ini()), kIni);
  }
  const QStringList named = install("Named.zip", "Named", 5);
  EXPECT_EQ(named.filter("ServerPackages"), QStringList{}) << named.join('\n').toStdString();
}

// What keeps the ini as it is: a line already there, an ini that is a link (its target is the
// admin's), and an ini the run cannot write. The add-on goes in all the same.
TEST_F(ServerPackagesWriteTest, AnIniThatCannotBeWrittenIsSaidAndTheAddonGoesIn) {
  struct Case {
    const char* label;
    std::function<void(const QString& ini)> prepare;
    const char* said;  // in the message, or nothing when all is well
  };
  const Case cases[] = {
      {"listed already, in another letter case",
       [this](const QString& file) { writeFile(file, kHead + "ServerPackages=mymutator1\r\n" + kTail); },
       nullptr},
      {"a link",
       [this](const QString& file) {
         writeFile(path("elsewhere.ini"), kIni);
         QFile::remove(file);
         QFile::link(path("elsewhere.ini"), file);
       },
       "it is a link: the file it leads to is yours to edit"},
      {"missing", [](const QString& file) { QFile::remove(file); }, "no such file"},
  };
  for (const Case& c : cases) {
    for (const char* folder : {"source", "game", "net"}) QDir(path(folder)).removeRecursively();
    SetUp();
    c.prepare(ini());
    const QByteArray before = QFileInfo(ini()).isSymLink() || QFile::exists(ini()) ? readFile(ini()) : "";
    const QStringList events = install("MyMutator1.zip", "MyMutator1", 3);
    EXPECT_TRUE(QFile::exists(net() + "/System/MyMutator1.u")) << c.label;
    if (QFile::exists(ini())) {
      EXPECT_EQ(readFile(ini()), before) << c.label;
    }
    const QStringList said = events.filter("its ServerPackages lines were not written");
    if (!c.said) {
      EXPECT_TRUE(said.isEmpty()) << c.label << "\n" << events.join('\n').toStdString();
      continue;
    }
    ASSERT_EQ(said.size(), 1) << c.label << "\n" << events.join('\n').toStdString();
    EXPECT_EQ(said[0], "message:" + ini() + ": its ServerPackages lines were not written: " + c.said)
        << c.label;
    // What it would need is said instead.
    EXPECT_EQ(events.filter(" would need + ServerPackages=MyMutator1").size(), 1) << c.label;
  }
}

}  // namespace
