// The ledger of add-ons and uninstall, checked against a model: a folder after any order of
// installs and uninstalls holds what a fresh install of the add-ons still installed would give.

#include "engine/ledger/addon_ledger.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/files/file_digest.h"
#include "engine/files/file_identity.h"
#include "engine/install/addon_listing.h"
#include "engine/install/addon_uninstall.h"
#include "engine/install/backup_journal.h"
#include "engine/install/folder_settle.h"
#include "engine/install/install_run.h"
#include "engine/install/install_transaction.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/ops/operation.h"
#include "engine/ops/undo_operation.h"
#include "run_fixture.h"
#include "support/archive_builders.h"
#include "support/package_builder.h"
#include "support/zip_builder.h"

namespace {

// Four add-ons that share files and replace the game's own: Shared.utx is in A, B and C; Core.u,
// the game's, is replaced by A and C; DM-A.unr is in A and D.
struct AddonFiles {
  const char* name;
  std::vector<ZipEntry> entries;
};
const std::vector<AddonFiles>& addons() {
  static const std::vector<AddonFiles> all = {
      {"A.zip", {{"DM-A.unr", "A's map"}, {"Shared.utx", "A's shared textures"}, {"Core.u", "A's Core"}}},
      {"B.zip", {{"DM-B.unr", "B's map"}, {"Shared.utx", "B's shared textures"}}},
      {"C.zip", {{"Shared.utx", "C's shared textures"}, {"CSnd.uax", "C's sounds"}, {"Core.u", "C's Core"}}},
      {"D.zip", {{"DM-A.unr", "D's remake of DM-A"}, {"D.umx", "D's music"}}},
  };
  return all;
}

class AddonLedgerTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("zips"))));
    for (const AddonFiles& addon : addons())
      writeZip(path(QStringLiteral("zips/")) + QString::fromUtf8(addon.name), addon.entries);
  }

  // A game folder with the game's own files.
  void makeGameFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    for (const char* sub : {"Maps", "System", "Textures"})
      ASSERT_TRUE(QDir(folder).mkpath(QString::fromUtf8(sub)));
    writeFile(folder + "/System/Core.u", "the game's Core");
    writeFile(folder + "/Maps/DM-Deck16.unr", "the game's map");
  }

  // Installs one add-on into `folder`, as a run of its own.
  void install(const QString& folder, const char* name) {
    QDir(path(QStringLiteral("source"))).removeRecursively();
    QDir().mkpath(path(QStringLiteral("source")));
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("zips/")) + QString::fromUtf8(name),
                            path(QStringLiteral("source/")) + QString::fromUtf8(name)));
    RunSettings s = settings(ArchiveMode::DoNothing);
    s.localFolder = folder;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
  }

  AddonUninstall::Done uninstall(const QString& folder, const char* name) {
    return AddonUninstall::carryOut(
        folder, QString::fromUtf8(name), false,
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
  }
};

// Random orders of installs and uninstalls (fixed seeds): after each step the folder is byte for
// byte a fresh install, in the order they were installed, of the add-ons still installed.
TEST_F(AddonLedgerTest, AnyOrderOfInstallsAndUninstallsLeavesWhatAFreshInstallWould) {
  const unsigned seeds[] = {1, 2, 3, 7, 42};
  for (const unsigned seed : seeds) {
    const QString game = path(QStringLiteral("model"));
    makeGameFolder(game);
    std::mt19937 random(seed);
    std::vector<const char*> installed;  // in the order of their (last) install
    for (int step = 0; step < 12; ++step) {
      const char* name = addons()[random() % addons().size()].name;
      const auto found = std::find(installed.begin(), installed.end(), name);
      QString did;
      if (found == installed.end()) {
        install(game, name);
        installed.push_back(name);
        did = QStringLiteral("install ");
      } else {
        const AddonUninstall::Done done = uninstall(game, name);
        ASSERT_TRUE(done.failed.isEmpty()) << done.failed.toStdString();
        installed.erase(found);
        did = QStringLiteral("uninstall ");
      }
      const QString fresh = path(QStringLiteral("fresh"));
      makeGameFolder(fresh);
      for (const char* addon : installed) install(fresh, addon);
      ASSERT_EQ(gameFilesOf(game), gameFilesOf(fresh))
          << "seed " << seed << ", step " << step << ": " << (did + QString::fromUtf8(name)).toStdString();
    }
  }
}

// A file changed since its add-on installed it is kept, and the rest of the add-on goes; --undo
// takes the uninstall back, the ledger too.
TEST_F(AddonLedgerTest, AChangedFileIsKeptAndUndoTakesTheUninstallBack) {
  makeGameFolder(game());
  install(game(), "A.zip");
  writeFile(game() + "/Textures/Shared.utx", "edited by hand");
  const QMap<QString, QByteArray> before = gameFilesOf(game());
  const QByteArray ledgerBefore = readFile(AddonLedger::pathIn(game()));

  const AddonUninstall::Plan plan = AddonUninstall::plan(game(), QStringLiteral("a.zip"));
  ASSERT_TRUE(plan.listed);
  QStringList actions;
  for (const AddonUninstall::Step& step : plan.steps)
    actions << AddonUninstall::words(step.action) + ' ' + step.path;
  EXPECT_EQ(actions, (QStringList{"remove Maps/DM-A.unr", "keep (changed since) Textures/Shared.utx",
                                  "put back System/Core.u"}));
  const AddonUninstall::Done done = uninstall(game(), "A.zip");
  ASSERT_TRUE(done.failed.isEmpty()) << done.failed.toStdString();
  EXPECT_EQ(done.removed, 1);
  EXPECT_EQ(done.putBack, 1);
  EXPECT_EQ(done.kept, 1);
  EXPECT_EQ(readFile(game() + "/System/Core.u"), QByteArray("the game's Core"));
  EXPECT_EQ(readFile(game() + "/Textures/Shared.utx"), QByteArray("edited by hand"));
  EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-A.unr"));
  QString why;
  EXPECT_TRUE(AddonLedger::read(game(), &why)->isEmpty());

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(game(), undone));
  EXPECT_TRUE(undone.notUndone.isEmpty()) << undone.notUndone.join('\n').toStdString();
  EXPECT_EQ(gameFilesOf(game()), before);
  EXPECT_EQ(readFile(AddonLedger::pathIn(game())), ledgerBefore);
}

// A kill after any move of an uninstall leaves the folder as before or as after it (a half-done
// one is taken back by the next uninstall, which then does it whole).
TEST_F(AddonLedgerTest, AKillAtAnyStepOfAnUninstallLeavesTheFolderWhole) {
  makeGameFolder(game());
  install(game(), "B.zip");
  install(game(), "A.zip");
  const QMap<QString, QByteArray> before = gameFilesOf(game());
  const QString saved = path(QStringLiteral("saved"));
  ASSERT_TRUE(QDir().mkpath(saved));
  // A's uninstall moves: DM-A.unr out; Shared.utx out and B's back; Core.u out and the game's back.
  for (int killAt = 1; killAt <= 5; ++killAt) {
    QDir(saved + "/game").removeRecursively();
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), game(), saved}), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AddonUninstall::setAfterMove([killAt](int moves) {
        if (moves == killAt) ::_exit(0);
      });
      uninstall(game(), "A.zip");
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the uninstall ended before move " << killAt;
    // The next uninstall settles what was left, then does its work whole.
    const AddonUninstall::Done done = uninstall(game(), "A.zip");
    EXPECT_TRUE(done.failed.isEmpty()) << killAt << ": " << done.failed.toStdString();
    QMap<QString, QByteArray> expected = before;
    expected.remove(QStringLiteral("Maps/DM-A.unr"));
    expected[QStringLiteral("Textures/Shared.utx")] = "B's shared textures";
    expected[QStringLiteral("System/Core.u")] = "the game's Core";
    EXPECT_EQ(gameFilesOf(game()), expected) << "killed after move " << killAt;
    // Back to A installed for the next round.
    QDir(game()).removeRecursively();
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), saved + "/game", game()}), 0);
  }
}

// A kill after any rename of an install's commit (a file put aside, or one named), then whichever
// operation comes next: the cut archive is taken back whole (or, with every name given, is whole),
// so the folder and its list end as a fresh install of what the model says is installed, with the
// game's own files in the folder, never only in a backup, and nothing of ours left behind.
TEST_F(AddonLedgerTest, AKillAtAnyRenameOfAnInstallIsSettledByWhateverComesNext) {
  struct Next {
    const char* label;
    std::function<void()> run;
    // What is installed after it, in order, given whether the killed install of A was whole.
    std::function<std::vector<const char*>(bool aWhole)> installed;
  };
  const auto withA = [](std::vector<const char*> before, bool aWhole, std::vector<const char*> after) {
    if (aWhole) before.push_back("A.zip");
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const std::vector<Next> nexts = {
      {"install A again", [this] { install(game(), "A.zip"); },
       [](bool) {
         return std::vector<const char*>{"B.zip", "A.zip"};
       }},
      {"install D", [this] { install(game(), "D.zip"); },
       [&](bool aWhole) { return withA({"B.zip"}, aWhole, {"D.zip"}); }},
      {"uninstall B",
       [this] {
         const AddonUninstall::Done done = uninstall(game(), "B.zip");
         EXPECT_TRUE(done.failed.isEmpty()) << done.failed.toStdString();
       },
       [&](bool aWhole) { return withA({}, aWhole, {}); }},
      {"undo",
       [this] {
         UndoOperation undo(game(), true);
         undo.plan({});
         const OperationOutcome outcome = undo.carryOut({});
         EXPECT_FALSE(outcome.failed) << (outcome.lines + outcome.problems).join('\n').toStdString();
       },
       [](bool) { return std::vector<const char*>{"B.zip"}; }},
      // A listing reads only; the install after it settles the folder.
      {"list, then install D",
       [this] {
         QStringList listed;
         for (const AddonListing::Entry& entry : AddonListing::read({game()}).entries) listed << entry.name;
         const QString killedWhole =
             QFile::exists(game() + "/System/Core.u") && readFile(game() + "/System/Core.u") == "A's Core"
                 ? QStringLiteral("B.zip A.zip")
                 : QStringLiteral("B.zip");
         EXPECT_EQ(listed.join(' '), killedWhole);
         install(game(), "D.zip");
       },
       [&](bool aWhole) { return withA({"B.zip"}, aWhole, {"D.zip"}); }},
  };
  const QString saved = path(QStringLiteral("saved"));
  makeGameFolder(game());
  install(game(), "B.zip");
  ASSERT_TRUE(QDir().mkpath(saved));
  QDir(saved + "/game").removeRecursively();
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), game(), saved}), 0);
  for (const Next& next : nexts) {
    bool reachedTheEnd = false;
    for (int killAt = 1; !reachedTheEnd; ++killAt) {
      QDir(game()).removeRecursively();
      ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), saved + "/game", game()}), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        InstallTransaction::setAfterRename([killAt](int renames) {
          if (renames == killAt) ::_exit(0);
        });
        install(game(), "A.zip");
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      reachedTheEnd = WEXITSTATUS(status) == 1;  // the install ended before that rename
      // A: DM-A.unr named; Shared.utx put aside and named; Core.u put aside and named.
      const bool aWhole = killAt >= 5;
      const std::string where = std::string(next.label) + ", killed at rename " + std::to_string(killAt);
      next.run();
      const QString fresh = path(QStringLiteral("fresh"));
      makeGameFolder(fresh);
      for (const char* addon : next.installed(aWhole)) install(fresh, addon);
      EXPECT_EQ(gameFilesOf(game()), gameFilesOf(fresh)) << where;
      QStringList listed, model;
      for (const AddonListing::Entry& entry : AddonListing::read({game()}).entries) listed << entry.name;
      for (const char* addon : next.installed(aWhole)) model << QString::fromUtf8(addon);
      EXPECT_EQ(listed, model) << where;
      QDirIterator ours(game(), {QStringLiteral(".vorlund-*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
      EXPECT_FALSE(ours.hasNext()) << where << ": " << ours.next().toStdString();
    }
  }
}

// A record of names planted in a game folder (by anyone who can write there) moves nothing out of
// the folder or through a link: a path that climbs out, or a backups folder that is a link, is
// not followed, and the files stay where they are.
TEST_F(AddonLedgerTest, APlantedRecordOfNamesMovesNothingOutOfTheFolder) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const QString outside = path(QStringLiteral("outside"));
  const struct {
    const char* label;
    QByteArray aside;
    bool backupsAreALink;
  } rows[] = {
      {"an aside that climbs out", "../outside/secret.unr", false},
      {"a backups folder that is a link out", "Vorlund-Backup/secret.unr", true},
  };
  for (const auto& row : rows) {
    makeGameFolder(game());
    QDir(outside).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + "/secret.unr", "not the game's");
    writeFile(game() + "/Maps/DM-Mine.unr", "the user's map");
    if (row.backupsAreALink) {
      ASSERT_TRUE(QFile::link(outside, game() + "/Vorlund-Backup"));
    }
    const std::optional<FileIdentity> mine = FileIdentity::of(game() + "/Maps/DM-Mine.unr");
    ASSERT_TRUE(mine);
    writeFile(
        game() + "/.vorlund-naming." + QString::fromLocal8Bit(host) + '.' + QString::number(ended) + ".1",
        "vorlund naming 1\nname\tMaps/DM-Mine.unr\t" + mine->text().toUtf8() + "\tMaps/DM-Mine.unr\t" +
            row.aside + '\n');
    FolderSettle::settle(game());
    EXPECT_EQ(readFile(game() + "/Maps/DM-Mine.unr"), QByteArray("the user's map")) << row.label;
    EXPECT_EQ(readFile(outside + "/secret.unr"), QByteArray("not the game's")) << row.label;
    QFile::remove(game() + "/Vorlund-Backup");
  }
}

// Each file an install lists carries the digest of the bytes it installed, taken as they were
// written, whatever kind of archive they came from. A list an older version wrote, with a SHA-1
// per file, is compared by that hash: an uninstall still tells a file changed since from one as
// it was installed.
TEST_F(AddonLedgerTest, EachFileIsListedWithTheDigestOfItsBytesAndOlderListsByTheirOwnHash) {
  const QByteArray big(300 * 1024, 'x');  // deflated in a zip
  const struct {
    const char* archive;
    std::function<void(const QString&)> write;
  } kinds[] = {
      {"P.zip",
       [&](const QString& a) {
         writeZip(a, {{"DM-P.unr", big}, {"P.utx", "P's textures"}});
       }},
      {"P.7z",
       [&](const QString& a) {
         write7z(a, {{"DM-P.unr", big}, {"P.utx", "P's textures"}});
       }},
      {"P.rar",
       [&](const QString& a) {
         writeRar(a, {{"DM-P.unr", big}, {"P.utx", "P's textures"}});
       }},
  };
  for (const auto& kind : kinds) {
    makeGameFolder(game());
    kind.write(path(QStringLiteral("zips/")) + QString::fromUtf8(kind.archive));
    install(game(), kind.archive);
    QString why;
    std::optional<AddonLedger> ledger = AddonLedger::read(game(), &why);
    ASSERT_TRUE(ledger && ledger->addons().size() == 1) << kind.archive << ": " << why.toStdString();
    for (const AddonLedger::File& file : ledger->addons().front().files) {
      EXPECT_TRUE(FileDigest::isDigestText(file.digest)) << kind.archive << ": " << file.digest.toStdString();
      EXPECT_EQ(file.digest, FileDigest::ofFile(game() + '/' + file.path))
          << kind.archive << " " << file.path.toStdString();
    }

    // The same list as an older version wrote it.
    AddonLedger::Addon older = ledger->addons().front();
    for (AddonLedger::File& file : older.files)
      file.digest =
          QCryptographicHash::hash(readFile(game() + '/' + file.path), QCryptographicHash::Sha1).toHex();
    AddonLedger olderList;
    olderList.recordInstall(older);
    writeFile(AddonLedger::pathIn(game()), olderList.text());
    writeFile(game() + "/Textures/P.utx", "edited by hand");
    const AddonUninstall::Done done = uninstall(game(), kind.archive);
    ASSERT_TRUE(done.failed.isEmpty()) << kind.archive << ": " << done.failed.toStdString();
    EXPECT_EQ(done.removed, 1) << kind.archive;
    EXPECT_EQ(done.kept, 1) << kind.archive;
    EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-P.unr")) << kind.archive;
    EXPECT_EQ(readFile(game() + "/Textures/P.utx"), QByteArray("edited by hand")) << kind.archive;
  }
}

// The add-ons of a run join the folder's list at its end; a run killed before then leaves them
// beside it, and the next writer takes each archive whose files got their names and none of the
// one the kill cut; a listing or a plan sees them so, writing nothing.
TEST_F(AddonLedgerTest, ARunKilledBetweenArchivesListsTheArchivesItInstalled) {
  makeGameFolder(game());
  QDir(path(QStringLiteral("source"))).removeRecursively();
  QDir().mkpath(path(QStringLiteral("source")));
  for (const char* name : {"B.zip", "D.zip"})
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("zips/")) + QString::fromUtf8(name),
                            path(QStringLiteral("source/")) + QString::fromUtf8(name)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // B names DM-B.unr and Shared.utx; the kill comes at D's first name.
    InstallTransaction::setAfterRename([](int renames) {
      if (renames == 3) ::_exit(0);
    });
    RunSettings s = settings(ArchiveMode::DoNothing);
    s.localFolder = game();
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended before the kill";
  // Listing and planning see the folder as the next run will leave it, and write nothing.
  const auto everything = [this] {
    QStringList paths;
    QDirIterator it(game(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    paths.sort();
    return paths;
  };
  const QStringList left = everything();
  QStringList listed;
  for (const AddonListing::Entry& entry : AddonListing::read({game()}).entries) listed << entry.name;
  EXPECT_EQ(listed, QStringList{QStringLiteral("B.zip")});
  EXPECT_TRUE(AddonUninstall::plan(game(), QStringLiteral("B.zip")).listed);
  EXPECT_EQ(everything(), left);
  install(game(), "D.zip");
  const QString fresh = path(QStringLiteral("fresh"));
  makeGameFolder(fresh);
  for (const char* addon : {"B.zip", "D.zip"}) install(fresh, addon);
  EXPECT_EQ(gameFilesOf(game()), gameFilesOf(fresh));
  listed.clear();
  for (const AddonListing::Entry& entry : AddonListing::read({game()}).entries) listed << entry.name;
  EXPECT_EQ(listed, (QStringList{QStringLiteral("B.zip"), QStringLiteral("D.zip")}));
}

// A run killed after its ledger version was staged (its files named, or not yet) leaves the ledger
// true: the next run takes that version when every file of its add-on is there, drops it when
// not, and a run already going when the other ended stages on top of it, not beside it. A plan
// or a listing opens the ledger as a run does.
TEST_F(AddonLedgerTest, AnInstallKilledBeforeItsLedgerTookItsPlaceIsSettledByTheNextRun) {
  const auto addon = [](const char* name, const char* file, const QByteArray& bytes) {
    AddonLedger::Addon record{QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex(),
                              QString::fromUtf8(name),
                              QStringLiteral("2026-01-01T00:00:00Z"),
                              {},
                              {},
                              {}};
    record.files.push_back({QString::fromUtf8(file),
                            static_cast<uint64_t>(bytes.size()),
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(),
                            {},
                            false,
                            {}});
    return record;
  };
  // Stages `record` in a process that then ends as a kill would end it, before its commit.
  const auto stageAndDie = [this](const AddonLedger::Addon& record) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FolderLedger ledger(game());
      ledger.stage([&record](AddonLedger& next) { next.recordInstall(record); },
                   FolderLedger::Change::Install, QStringLiteral("2026-01-01_00-00-01"));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  };
  const auto names = [this] {
    QStringList listed;
    const FolderLedger next(game());  // as the next run opens it
    if (!next.usable()) return QStringList{next.why()};
    for (const AddonLedger::Addon& each : next.ledger().addons()) listed << each.name;
    return listed;
  };
  makeGameFolder(game());
  QDir().mkpath(BackupJournal::backupFolderOf(game()));

  // Killed before its files were named: the version is dropped.
  stageAndDie(addon("Lost.zip", "Maps/DM-Lost.unr", "lost"));
  EXPECT_EQ(names(), QStringList());
  EXPECT_EQ(QDir(BackupJournal::backupFolderOf(game())).entryList(QDir::Files | QDir::Hidden), QStringList());

  // Killed after: the version takes its place, also under a run that began before the kill.
  FolderLedger going(game());
  writeFile(game() + "/Maps/DM-X.unr", "x");
  stageAndDie(addon("X.zip", "Maps/DM-X.unr", "x"));
  writeFile(game() + "/Maps/DM-Y.unr", "y");
  ASSERT_TRUE(
      going.stage([&](AddonLedger& next) { next.recordInstall(addon("Y.zip", "Maps/DM-Y.unr", "y")); },
                  FolderLedger::Change::Install, QStringLiteral("2026-01-01_00-00-02")));
  going.commit();
  EXPECT_EQ(names(), (QStringList{"X.zip", "Y.zip"}));

  // Before any run: the plan of an uninstall finds it, so it can be taken out.
  writeFile(game() + "/Maps/DM-Z.unr", "z");
  stageAndDie(addon("Z.zip", "Maps/DM-Z.unr", "z"));
  EXPECT_TRUE(AddonUninstall::plan(game(), QStringLiteral("Z.zip")).listed);
}

// After an uninstall, the packages other add-ons brought for it that nothing needs now are named,
// and only those: not one another map still needs, not the game's own, and nothing is removed.
TEST_F(AddonLedgerTest, WhatOnlyTheUninstalledAddonNeededIsNamedAfterIt) {
  makeGameFolder(game());
  writePackage(game() + "/Textures/Stock.utx", {}, 1);  // the game's own
  const struct {
    const char* name;
    const char* file;
    QStringList needs;
  } packages[] = {
      {"Foo Textures.zip", "FooTex.utx", {}},
      {"Bar Textures.zip", "BarTex.utx", {}},
      {"Foo Maps.zip", "CTF-Foo.unr", {"FooTex", "BarTex", "Stock"}},
      {"Bar Maps.zip", "CTF-Bar.unr", {"BarTex"}},
  };
  uint8_t seed = 2;
  for (const auto& package : packages) {
    const QString file = QString::fromUtf8(package.file);
    writeZip(path(QStringLiteral("zips/")) + QString::fromUtf8(package.name),
             {{package.file, packageBytes(QFileInfo(file).completeBaseName(), package.needs, seed++)}});
    install(game(), package.name);
  }
  const struct {
    const char* uninstalled;
    QStringList hints;
  } steps[] = {
      {"Foo Maps.zip", {"no package needs FooTex.utx (Foo Textures.zip) any more: it came for CTF-Foo.unr"}},
      {"Bar Maps.zip", {"no package needs BarTex.utx (Bar Textures.zip) any more: it came for CTF-Bar.unr"}},
      {"Foo Textures.zip", {}},
  };
  for (const auto& step : steps) {
    const QMap<QString, QByteArray> before = gameFilesOf(game());
    AddonUninstall::Plan plan;
    const AddonUninstall::Done done =
        AddonUninstall::carryOut(game(), QString::fromUtf8(step.uninstalled), false,
                                 QStringLiteral("2026-01-01_00-00-0%1").arg(&step - steps), &plan);
    ASSERT_TRUE(done.failed.isEmpty()) << done.failed.toStdString();
    EXPECT_EQ(plan.unneeded, step.hints) << step.uninstalled;
    EXPECT_EQ(gameFilesOf(game()).size(), before.size() - 1) << step.uninstalled << ": only its file went";
  }
}

// The ledger is read as text from a folder others may write to: what it names outside the folder,
// or lines it cannot read, make it unreadable as a whole.
TEST_F(AddonLedgerTest, ADamagedLedgerIsRefusedWhole) {
  const QByteArray head =
      "Vorlund add-on ledger 1\naddon\t" + QByteArray(40, 'a') + "\t2026-01-01T00:00:00Z\tX.zip\n";
  const QByteArray sha = QByteArray(40, 'b');
  struct Case {
    const char* name;
    QByteArray text;
    bool readable;
  };
  const Case cases[] = {
      {"a good one", head + "file\tMaps/X.unr\t3\t" + sha + "\t-\tadded\t-\n", true},
      {"no header", "addon\t" + QByteArray(40, 'a') + "\tt\tX.zip\n", false},
      {"a path that climbs out", head + "file\t../X.unr\t3\t" + sha + "\t-\tadded\t-\n", false},
      {"a kept file outside", head + "file\tMaps/X.unr\t3\t" + sha + "\t-\treplaced\t../../etc/passwd\n",
       false},
      {"a short line", head + "file\tMaps/X.unr\t3\n", false},
      {"a file before any add-on", "Vorlund add-on ledger 1\nfile\tMaps/X.unr\t3\t" + sha + "\t-\tadded\t-\n",
       false},
      {"an ini line", head + "ini\tSystem64/UnrealTournament.ini\tServerPackages\tX\n", true},
      {"an ini line for an ini outside", head + "ini\t../UnrealTournament.ini\tServerPackages\tX\n", false},
      {"an ini line without its value", head + "ini\tSystem/UnrealTournament.ini\tServerPackages\n", false},
  };
  for (const Case& c : cases) {
    QString why;
    const std::optional<AddonLedger> read = AddonLedger::fromText(c.text, &why);
    EXPECT_EQ(read.has_value(), c.readable) << c.name << ": " << why.toStdString();
    // What is read is written back as it was.
    if (read) {
      EXPECT_EQ(read->text(), c.text) << c.name;
    }
  }
}

}  // namespace
