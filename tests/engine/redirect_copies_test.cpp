// A run with a redirect folder: every package clients may download gets its .uz there, whole or
// nothing with the archive, and the archive step waits for those copies too.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>

#include "engine/archive/uz_codec.h"
#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/install/install_run.h"
#include "engine/install/install_transaction.h"
#include "engine/install/run_settings.h"
#include "engine/numbered_error.h"
#include "engine/package/unreal_package.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/package_builder.h"
#include "support/qt_printers.h"
#include "support/zip_builder.h"

namespace {

// A package of `name` with package `flags`, padded as real packages are (so that its .uz is the
// smaller file).
QByteArray package(const QString& name, uint32_t flags = UnrealPackage::kAllowDownload, uint8_t seed = 1) {
  QByteArray bytes = packageBytes(name, {}, seed);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  for (int i = 0; i < 2000; ++i) bytes += "texture data for the clients ";
  return bytes;
}

QByteArray decoded(const QByteArray& uz, QString* storedName = nullptr) {
  QByteArray out;
  const UzCodec::Decoded result = UzCodec::decode(
      uz, [&out](const char* data, size_t length) { out.append(data, static_cast<qsizetype>(length)); });
  if (storedName) *storedName = result.storedName;
  return result.why.isEmpty() ? out : QByteArray("undecodable: ") + result.why.toUtf8();
}

class RedirectTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("web")));
  }
  QString web() const { return path(QStringLiteral("web")); }
  RunSettings withRedirect(ArchiveMode mode, bool network = false) const {
    RunSettings s = settings(mode, network);
    s.redirectFolder = web();
    return s;
  }
  // The redirect folder's files (not its backup folder), in byte order.
  QStringList webFiles() const {
    QStringList files = QDir(web()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    return files;
  }
};

// Each package clients may download gets one .uz, decoding to the installed file and storing its
// installed name; a package the game does not send, and one whose .uz would not be smaller, gets
// none and is named once; the archive is moved only after all of that.
TEST_F(RedirectTest, EveryDownloadablePackageGetsItsCopyAndTheOthersAreNamed) {
  const QByteArray map = package(QStringLiteral("DM-Foo"));
  const QByteArray texture = package(QStringLiteral("FooTex"));
  const QByteArray serverOnly =
      package(QStringLiteral("FooServer"), UnrealPackage::kAllowDownload | UnrealPackage::kServerSideOnly);
  const QByteArray notSent = package(QStringLiteral("FooLocal"), 0);
  const QByteArray tiny = packageBytes(QStringLiteral("FooTiny"), {}, 5);  // a .uz of it is larger
  writeZip(path("source/foo.zip"), {{"DM-Foo.unr", map},
                                    {"FooTex.utx", texture},
                                    {"FooServer.u", serverOnly},
                                    {"FooLocal.u", notSent},
                                    {"FooTiny.u", tiny},
                                    {"ReadMe.txt", "hello"}});
  writeZip(path("source/more.zip"), {{"FooServer.u", serverOnly}});
  RecordingObserver observer;
  InstallRun(withRedirect(ArchiveMode::Move, true), SessionTotals{}, observer).run();

  EXPECT_EQ(webFiles(), (QStringList{"DM-Foo.unr.uz", "FooTex.utx.uz"}));
  QString stored;
  EXPECT_EQ(decoded(readFile(web() + "/DM-Foo.unr.uz"), &stored), map);
  EXPECT_EQ(stored, QStringLiteral("DM-Foo.unr"));
  EXPECT_EQ(decoded(readFile(web() + "/FooTex.utx.uz")), texture);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(web() + "/DM-Foo.unr.uz").constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  const QStringList lines = observer.only("line:");
  EXPECT_EQ(lines.filter("FooServer.u gets no .uz").size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter("ServerSideOnly").size(), 1);
  EXPECT_EQ(lines.filter("FooLocal.u gets no .uz").filter("AllowDownload").size(), 1);
  EXPECT_EQ(lines.filter("FooTiny.u gets no .uz").filter("not be smaller").size(), 1);
  EXPECT_EQ(lines.filter("dm-foo.unr.uz ----> " + web()).size(), 1);
  EXPECT_TRUE(QDir(path("source")).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(QDir(path("archive")).entryList(QDir::Files), (QStringList{"foo.zip", "more.zip"}));
}

// A copy that replaces one keeps the old one in the redirect's backup, and --undo of the redirect
// takes the run back; a copy of another letter case is replaced by the package's own name, so one
// name remains and it is the one clients ask for.
TEST_F(RedirectTest, ReplacedCopiesGoToTheBackupAndUndoBringsThemBack) {
  writeFile(web() + "/dm-foo.unr.uz", "the old copy");
  writeFile(web() + "/FooTex.utx.uz", "the old texture");
  const QByteArray map = package(QStringLiteral("DM-Foo"));
  const QByteArray texture = package(QStringLiteral("FooTex"));
  writeZip(path("source/foo.zip"), {{"DM-Foo.unr", map}, {"FooTex.utx", texture}, {"DM-New.unr", map}});
  RecordingObserver observer;
  InstallRun(withRedirect(ArchiveMode::Delete), SessionTotals{}, observer).run();
  ASSERT_EQ(webFiles(), (QStringList{"DM-Foo.unr.uz", "DM-New.unr.uz", "FooTex.utx.uz"}))
      << observer.events.join('\n').toStdString();
  EXPECT_TRUE(QFileInfo(web() + "/Vorlund-Backup").isDir());
  EXPECT_EQ(decoded(readFile(web() + "/DM-Foo.unr.uz")), map);
  EXPECT_EQ(decoded(readFile(web() + "/FooTex.utx.uz")), texture);

  BackupJournal::Undone undone;
  ASSERT_TRUE(BackupJournal::undoNewest(web(), undone));
  EXPECT_EQ(undone.removed, 2);  // DM-Foo.unr.uz (its twin comes back) and DM-New.unr.uz
  EXPECT_EQ(undone.restored, 2);
  EXPECT_EQ(webFiles(), (QStringList{"FooTex.utx.uz", "dm-foo.unr.uz"}));
  EXPECT_EQ(readFile(web() + "/dm-foo.unr.uz"), QByteArray("the old copy"));
  EXPECT_EQ(readFile(web() + "/FooTex.utx.uz"), QByteArray("the old texture"));
}

// A dry run names the copies it would make and the packages that would get none, and writes
// nothing; with the redirect folder gone it predicts that the archive stays.
TEST_F(RedirectTest, ADryRunNamesTheCopiesAndWritesNothing) {
  writeZip(path("source/foo.zip"),
           {{"DM-Foo.unr", package(QStringLiteral("DM-Foo"))},
            {"FooServer.u", package(QStringLiteral("FooServer"),
                                    UnrealPackage::kAllowDownload | UnrealPackage::kServerSideOnly)}});
  struct Targets : RecordingObserver {
    QStringList targets;
    void entryRouted(const RoutedEntry& routed) override { targets << routed.target; }
  };
  for (const bool gone : {false, true}) {
    if (gone) {
      ASSERT_TRUE(QDir(web()).removeRecursively());
    }
    RunSettings dry = withRedirect(ArchiveMode::Move);
    dry.dryRun = true;
    Targets observer;
    InstallRun(dry, SessionTotals{}, observer).run();
    EXPECT_EQ(observer.targets.contains(web() + "/DM-Foo.unr.uz"), !gone) << gone;
    EXPECT_FALSE(observer.targets.contains(web() + "/FooServer.u.uz")) << gone;
    EXPECT_EQ(observer.only("line:").filter("FooServer.u would get no .uz").size(), gone ? 0 : 1) << gone;
    EXPECT_EQ(observer.only("line:").filter("foo.zip was left in the source folder").size(), gone ? 1 : 0)
        << observer.events.join('\n').toStdString();
    EXPECT_TRUE(QDir(game()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(web()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), QStringList{"foo.zip"});
  }
}

// A redirect folder the run cannot write into keeps the archive in the source folder, as a network
// folder that is gone does; the game folder has it, and the next run finishes the job.
TEST_F(RedirectTest, ARedirectFolderThatIsGoneKeepsTheArchive) {
  const QByteArray map = package(QStringLiteral("DM-Foo"));
  writeZip(path("source/foo.zip"), {{"DM-Foo.unr", map}});
  ASSERT_TRUE(QDir(web()).removeRecursively());
  RecordingObserver observer;
  InstallRun(withRedirect(ArchiveMode::Move), SessionTotals{}, observer).run();
  EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), QStringList{"foo.zip"});
  EXPECT_EQ(readFile(game() + "/Maps/DM-Foo.unr"), map);
  EXPECT_EQ(observer.only("message:").filter("the redirect folder", Qt::CaseInsensitive).size(), 1)
      << observer.events.join('\n').toStdString();
  EXPECT_EQ(observer.only("line:").filter("its .uz copies").size(), 1);

  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("web")));
  RecordingObserver again;
  InstallRun(withRedirect(ArchiveMode::Move), SessionTotals{}, again).run();
  EXPECT_EQ(decoded(readFile(web() + "/DM-Foo.unr.uz")), map);
  EXPECT_TRUE(QDir(path("source")).entryList(QDir::Files).isEmpty());
}

// A run killed at any step leaves the redirect folder as it was or whole (never some copies of an
// archive named and others not), and the next run removes what it staged and finishes.
TEST_F(RedirectTest, AKilledRunLeavesTheRedirectAsItWasOrWhole) {
  struct Case {
    const char* label;
    std::function<bool(const QString& event)> killAt;
  };
  const Case cases[] = {
      {"packages judged", [](const QString& e) { return e.startsWith("judged:"); }},
      {"game folder named", [](const QString& e) { return e.startsWith("installed"); }},
      {"archive done", [](const QString& e) { return e.startsWith("finished"); }},
  };
  const QByteArray map = package(QStringLiteral("DM-Foo"));
  const QByteArray texture = package(QStringLiteral("FooTex"));
  for (const Case& c : cases) {
    ASSERT_TRUE(QDir(web()).removeRecursively() && QDir(root.path()).mkpath(QStringLiteral("web")));
    writeZip(path("source/foo.zip"), {{"DM-Foo.unr", map}, {"FooTex.utx", texture}});
    const pid_t child = ::fork();
    if (child == 0) {
      struct Killing : RecordingObserver {
        std::function<bool(const QString&)> at;
        void kill(const QString& event) {
          if (at(event)) ::kill(::getpid(), SIGKILL);
        }
        void packagesJudged(const QString&) override { kill("judged:"); }
        void archiveInstalled(const QStringList&, const SessionTotals&) override { kill("installed"); }
        void archiveFinished(const QString&, const QString&, bool, const QString&) override {
          kill("finished");
        }
      } observer;
      observer.at = c.killAt;
      InstallRun(withRedirect(ArchiveMode::Move), SessionTotals{}, observer).run();
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.label;
    QStringList visible;
    for (const QString& name : webFiles())
      if (!name.startsWith('.')) visible << name;
    EXPECT_TRUE(visible.isEmpty() || visible == (QStringList{"DM-Foo.unr.uz", "FooTex.utx.uz"}))
        << c.label << ": " << visible.join(' ').toStdString();
    EXPECT_EQ(QDir(path("source")).entryList(QDir::Files), QStringList{"foo.zip"}) << c.label;

    RecordingObserver again;
    InstallRun(withRedirect(ArchiveMode::Move), SessionTotals{}, again).run();
    EXPECT_EQ(webFiles(), (QStringList{"DM-Foo.unr.uz", "FooTex.utx.uz"})) << c.label;
    EXPECT_EQ(decoded(readFile(web() + "/FooTex.utx.uz")), texture) << c.label;
    EXPECT_TRUE(QDir(path("source")).entryList(QDir::Files).isEmpty()) << c.label;
    QDir(path("archive")).removeRecursively();
    QDir(root.path()).mkpath(QStringLiteral("archive"));
  }
}

// A commit that fails after a twin of another letter case was put aside puts it back under its own
// name, and the name given is not left behind.
TEST_F(RedirectTest, AFailedCommitPutsATwinBackUnderItsOwnName) {
  writeFile(web() + "/dm-foo.unr.uz", "the old copy");
  const DestinationFolder folder(web(), DestinationFolder::Kind::Redirect);
  BackupJournal journal(folder.root(), QStringLiteral("run"));
  InstallTransaction transaction(folder, &journal);
  transaction.keepGivenNames();
  const auto write = [](const InstallTransaction::Staged& staged) {
    writeFile(staged.folder + "/" + staged.stagedName, "new");
  };
  write(transaction.stage(QString(), QStringLiteral("DM-Foo.unr.uz")));
  // Staged but never written: naming it fails, after the twin was put aside.
  transaction.stage(QString(), QStringLiteral("DM-Bar.unr.uz"));
  EXPECT_THROW((void)transaction.commit(), NumberedError);
  EXPECT_EQ(webFiles(), QStringList{"dm-foo.unr.uz"});
  EXPECT_EQ(readFile(web() + "/dm-foo.unr.uz"), QByteArray("the old copy"));
}

}  // namespace
