// A network folder that stops answering: the run names it while it waits, and gives it up after
// the network timeout; one that answers, however slowly, is never given up.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/install/destination_watch.h"
#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/zip_builder.h"

namespace {

using std::chrono::milliseconds;

// What a watch said, from its thread.
struct Heard {
  std::mutex mutex;
  QStringList waiting, givenUp;
  QStringList take(QStringList Heard::*list) {
    const std::lock_guard<std::mutex> lock(mutex);
    return this->*list;
  }
};

// Answers keep a folder from being named; silence names it, then gives it up once; a folder left is
// no longer watched.
TEST(DestinationWatchTest, SilenceIsNamedThenGivenUpOnceAndAnswersKeepItQuiet) {
  Heard heard;
  DestinationWatch watch(
      {milliseconds(300), milliseconds(900)},
      [&heard](const QString& folder, int) {
        const std::lock_guard<std::mutex> lock(heard.mutex);
        heard.waiting << folder;
      },
      [&heard](const QString& folder, int) {
        const std::lock_guard<std::mutex> lock(heard.mutex);
        heard.givenUp << folder;
      });
  watch.enter(QStringLiteral("/mnt/a"));
  for (int i = 0; i < 60; ++i) {  // 1.2 s of answers every 20 ms
    std::this_thread::sleep_for(milliseconds(20));
    watch.answered();
  }
  EXPECT_TRUE(heard.take(&Heard::waiting).isEmpty());
  EXPECT_TRUE(heard.take(&Heard::givenUp).isEmpty());
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_FALSE(heard.take(&Heard::waiting).isEmpty());
  EXPECT_EQ(heard.take(&Heard::waiting).first(), QStringLiteral("/mnt/a"));
  EXPECT_EQ(heard.take(&Heard::givenUp), QStringList{"/mnt/a"});

  // Left, no folder is watched.
  watch.leave();
  Heard later;
  DestinationWatch idle(
      {milliseconds(20), milliseconds(60)}, [&later](const QString& f, int) { later.waiting << f; },
      [&later](const QString& f, int) { later.givenUp << f; });
  idle.enter(QStringLiteral("/mnt/b"));
  idle.leave();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(later.take(&Heard::waiting).isEmpty());
  EXPECT_TRUE(later.take(&Heard::givenUp).isEmpty());
}

class NetworkWatchRunTest : public RunFolderTest {};

// A run whose network pass stops in a call (here: the observer's progress, as a write to a silent
// share would) has that folder named while it waits and given up after the timeout.
TEST_F(NetworkWatchRunTest, ARunStuckInTheNetworkPassNamesTheFolderAndGivesItUp) {
  writeZip(path("source/a.zip"), {{"DM-A.unr", QByteArray(300000, 'a')}});
  struct Stuck : RecordingObserver {
    std::atomic<bool> givenUp{false};
    std::mutex mutex;
    QStringList silent;
    void progress(uint64_t done, uint64_t) override {
      // Stopped until it is given up (5 s at most).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (done > 0 && !givenUp && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(10));
    }
    void networkFolderSilent(const QString& folder, int) override {
      const std::lock_guard<std::mutex> lock(mutex);
      silent << folder;
    }
  } observer;
  RunSettings run = settings(ArchiveMode::DoNothing, true);
  run.installLocal = false;
  run.networkWarnAfter = milliseconds(100);
  run.networkTimeout = milliseconds(400);
  InstallRun installing(run, SessionTotals{}, observer);
  QStringList gaveUp;
  installing.setOnNetworkFolderGivenUp([&](const QString& folder, int) {
    gaveUp << folder;
    observer.givenUp = true;
  });
  installing.run();
  EXPECT_EQ(gaveUp, QStringList{net()});
  const std::lock_guard<std::mutex> lock(observer.mutex);
  EXPECT_FALSE(observer.silent.isEmpty());
  for (const QString& folder : observer.silent) EXPECT_EQ(folder, net());
}

// A network folder that keeps answering, however slowly (a block every 150 ms, longer in all than
// the timeout of 3 s), is never given up.
TEST_F(NetworkWatchRunTest, ASlowFolderThatAnswersIsNotGivenUp) {
  writeZip(path("source/a.zip"), {{"DM-A.unr", QByteArray(8 << 20, 'a')}});
  struct Slow : RecordingObserver {
    void progress(uint64_t done, uint64_t) override {
      if (done > 0) std::this_thread::sleep_for(milliseconds(150));
    }
  } observer;
  RunSettings run = settings(ArchiveMode::DoNothing, true);
  run.installLocal = false;
  run.networkWarnAfter = milliseconds(1000);
  run.networkTimeout = milliseconds(3000);
  InstallRun installing(run, SessionTotals{}, observer);
  bool gaveUp = false;
  installing.setOnNetworkFolderGivenUp([&](const QString&, int) { gaveUp = true; });
  const auto start = std::chrono::steady_clock::now();
  installing.run();
  EXPECT_GT(std::chrono::steady_clock::now() - start, run.networkTimeout);  // silent that long, it would go
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(readFile(net() + "/Maps/DM-A.unr"), QByteArray(8 << 20, 'a'));
}

}  // namespace
