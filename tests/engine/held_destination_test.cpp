// A run writes only into the folders its destinations were when it began. A share unmounted while
// the local pass goes on (its mount point left empty) or swapped for a symlink to another game
// folder gets nothing, the user is told in words, and the archives stay. The world is changed at a
// fixed point of the run: just before the network copies of the first archive are begun.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <vector>

#include "engine/install/destination_folder.h"
#include "engine/install/game_folder.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/zip_builder.h"

namespace {

class HeldDestinationTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    prepare();
  }
  // Three archives in the source folder, and a second game folder a path may be swapped to.
  void prepare() {
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
      writeZip(path(QStringLiteral("source/") + QLatin1String(name)),
               {entry((QByteArray("DM-") + name + ".unr").constData()),
                entry((QByteArray("T-") + name + ".utx").constData())});
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("other/Maps"))));
  }
  // Runs in Delete mode into the game folder and the share, calling `change` once, as the first
  // network copies are about to begin.
  QStringList runChanging(const std::function<void()>& change) {
    struct Observer : RecordingObserver {
      QStringList finished;
      void archiveFinished(const QString& archive, const QString& destination, bool whole,
                           const QString&) override {
        finished << QFileInfo(archive).fileName() + QLatin1Char('@') + destination + (whole ? "" : " kept");
      }
    } observer;
    InstallRun run(settings(ArchiveMode::Delete, true), SessionTotals{}, observer);
    bool changed = false;
    run.setBeforeNetworkCopy([&](const QString&, const QString&) {
      if (!std::exchange(changed, true)) change();
    });
    run.run();
    EXPECT_TRUE(changed) << "the run made no network copies";
    messages = observer.events.filter(QStringLiteral("message:"));
    return observer.finished;
  }
  QStringList sourceFiles() const { return QDir(path(QStringLiteral("source"))).entryList(QDir::Files); }

  QStringList messages;
};

TEST_F(HeldDestinationTest, AShareThatVanishesOrIsSwappedDuringTheLocalPassGetsNothingAndItsArchivesStay) {
  struct Case {
    const char* label;
    bool symlinkToAnotherGameFolder;  // otherwise an empty mount point is left where the share was
  };
  for (const Case c : {Case{"unmounted, its mount point left empty", false},
                       Case{"swapped for a symlink to another game folder", true}}) {
    prepare();
    const QString detached = path(QStringLiteral("detached"));
    const QStringList finished = runChanging([&] {
      // The share's own folder goes on existing elsewhere (as an unmounted share lives on its
      // server); its path now leads to something else.
      ASSERT_TRUE(QDir().rename(net(), detached));
      if (c.symlinkToAnotherGameFolder)
        ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("other"))).constData(),
                            QFile::encodeName(net()).constData()),
                  0);
      else
        ASSERT_TRUE(QDir().mkdir(net()));
    });

    EXPECT_EQ(everythingBelow(c.symlinkToAnotherGameFolder ? path(QStringLiteral("other")) : net()),
              c.symlinkToAnotherGameFolder ? QStringList{"Maps"} : QStringList())
        << c.label << ": something was written where the path now leads";
    EXPECT_EQ(everythingBelow(detached), QStringList{"Maps"}) << c.label << ": a copy was left behind";
    EXPECT_EQ(sourceFiles(), (QStringList{"a.zip", "b.zip", "c.zip"})) << c.label;
    EXPECT_EQ(everythingBelow(game()).filter(QStringLiteral(".unr")).size(), 3) << c.label;
    EXPECT_EQ(finished.filter(QStringLiteral(" kept")).size(), 3) << c.label;
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("message:The network folder ") + net() +
                          QStringLiteral(" is no longer the folder the run started with (unmounted?)")})
        << c.label;
    // The share as it was, and an empty game folder, for the next case.
    if (!QFile::remove(net())) QDir().rmdir(net());
    QDir().rename(detached, net());
    QDir(path(QStringLiteral("other"))).removeRecursively();
    QDir(game()).removeRecursively();
    QDir().mkpath(game() + QStringLiteral("/Maps"));
  }
}

// With root, the same with a real file system: a tmpfs share lazily unmounted during the local pass.
TEST_F(HeldDestinationTest, ARealShareLazilyUnmountedDuringTheLocalPassKeepsItsArchives) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root (or a user and mount namespace)";
  if (::mount("tmpfs", QFile::encodeName(net()).constData(), "tmpfs", 0, "size=8m") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  ASSERT_TRUE(QDir().mkpath(net() + QStringLiteral("/Maps")));
  const QStringList finished =
      runChanging([&] { ASSERT_EQ(::umount2(QFile::encodeName(net()).constData(), MNT_DETACH), 0); });
  // Only the empty mount point on the local disk is left: nothing was written into it.
  EXPECT_EQ(everythingBelow(net()), QStringList{"Maps"});
  EXPECT_EQ(sourceFiles(), (QStringList{"a.zip", "b.zip", "c.zip"}));
  EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
}

// A destination held by the run keeps its path in what the user is shown, while the run writes
// through the handle.
TEST_F(HeldDestinationTest, TheHeldFolderIsShownByItsPath) {
  const DestinationFolder held(game());
  EXPECT_TRUE(held.whyNotUsable().isEmpty()) << held.whyNotUsable().toStdString();
  EXPECT_EQ(held.shown(held.root() + QStringLiteral("/Maps/x.unr: gone")),
            game() + QStringLiteral("/Maps/x.unr: gone"));
  EXPECT_EQ(held.shown(held.root() + QStringLiteral("1/Maps")), held.root() + QStringLiteral("1/Maps"));
  EXPECT_TRUE(held.whyMoved().isEmpty());
  ASSERT_TRUE(QDir().rename(game(), path(QStringLiteral("moved"))));
  EXPECT_TRUE(QFileInfo::exists(held.root() + QStringLiteral("/Maps")));  // still reached through the handle
  EXPECT_TRUE(
      held.whyMoved().endsWith(QLatin1String(" is no longer the folder the run started with (unmounted?)")));

  const DestinationFolder missing(path(QStringLiteral("nowhere")));
  EXPECT_EQ(missing.whyNotUsable(), path(QStringLiteral("nowhere")) + QStringLiteral(" does not exist"));
}

}  // namespace

namespace {

// The same folder reached through another mount (a share mounted again over its path, here the
// folder bind-mounted onto itself: same device, same inode) is no longer the folder held: only the
// mount tells them apart.
TEST_F(HeldDestinationTest, AFolderMountedAgainOverItsPathIsNoLongerTheOneHeld) {
  const DestinationFolder held(game());
  ASSERT_TRUE(held.whyMoved().isEmpty());
  const QByteArray at = QFile::encodeName(game());
  if (::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "a bind mount needs root (or a user and mount namespace)";
  EXPECT_FALSE(held.whyMoved().isEmpty());
  ASSERT_EQ(::umount2(at.constData(), MNT_DETACH), 0);
  EXPECT_TRUE(held.whyMoved().isEmpty());
}

}  // namespace

namespace {

// Each way a destination cannot be reached has its own words: a share whose connection dropped is
// not "a folder that does not exist".
TEST(WhyUnreachableTest, EachCauseHasItsOwnSentence) {
  const struct {
    int error;
    const char* words;
  } cases[] = {
      {ENOENT, "/srv/ut does not exist"},
      {ENOTCONN, "/srv/ut cannot be reached: the connection to its server dropped ("},
      {EIO, "/srv/ut cannot be read: its disk or share reports an input/output error"},
      {EHOSTDOWN, "/srv/ut cannot be reached: its server does not answer ("},
      {ESTALE, "/srv/ut cannot be reached: its share was exported again (stale file handle)"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(whyUnreachable(QStringLiteral("/srv/ut"), c.error).startsWith(QString::fromUtf8(c.words)))
        << c.error << ": " << whyUnreachable(QStringLiteral("/srv/ut"), c.error).toStdString();
}

}  // namespace
