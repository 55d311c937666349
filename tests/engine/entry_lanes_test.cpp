// Two lanes write an archive's entries at once, yet the run says what it wrote in the archive's
// order, no entry is written before it is prepared, and a failure is raised where one lane
// writing in order would have raised it.

#include "engine/archive/entry_lanes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/numbered_error.h"
#include "engine/run_fixture.h"
#include "support/zip_builder.h"
#include "support/zip_crafting.h"

namespace {

struct LaneCase {
  const char* label;
  size_t count;
  int lanes;
  std::set<size_t> slow;    // jobs that wait until a later job is written (or every lane waits)
  long failing = -1;        // the job whose write fails
  long failingReport = -1;  // the job whose report fails
  size_t reportedWritten;   // jobs reported as written, from 0 on
  bool raises;
  long failingPrepare = -1;  // the job that cannot be prepared
};

// Holds a slow job until a job after it was written, so that later jobs finish first whatever the
// machine's speed; when every lane is held, all go on. A hold that lasts seconds is a fault.
class LaterJobsFirst {
 public:
  explicit LaterJobsFirst(int lanes) : lanes_(lanes) {}
  void holdUntilALaterJobIsWritten(size_t job) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    changed_.notify_all();
    const bool released = changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return held_ == lanes_ || (!written_.empty() && *written_.rbegin() > job);
    });
    if (!released) timedOut_ = true;
    --held_;
  }
  void written(size_t job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    written_.insert(job);
    changed_.notify_all();
  }
  bool timedOut() const { return timedOut_; }

 private:
  const int lanes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<size_t> written_;
  int held_ = 0;
  bool timedOut_ = false;
};

TEST(EntryLanesTest, ReportsInOrderOnTheCallingThreadAndRaisesAFailureInItsPlace) {
  const LaneCase cases[] = {
      {"one lane", 6, 1, {}, -1, -1, 6, false},
      {"two lanes, the first job slow", 8, 2, {0}, -1, -1, 8, false},
      {"two lanes, a failure after a slow job", 8, 2, {0, 1}, 3, -1, 3, true},
      {"two lanes, the first job fails while later ones finish", 8, 2, {0}, 0, -1, 0, true},
      {"one lane, a failure in the middle", 5, 1, {}, 2, -1, 2, true},
      {"two lanes, a report that fails", 8, 2, {}, -1, 4, 5, true},
      {"one job on two lanes", 1, 2, {}, -1, -1, 1, false},
      {"two lanes, a job that cannot be prepared", 8, 2, {}, -1, -1, 5, true, 5},
      {"one lane, a job that cannot be prepared", 4, 1, {}, -1, -1, 1, true, 1},
  };
  for (const LaneCase& c : cases) {
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::pair<size_t, bool>> reports;
    std::set<int> lanesUsed;
    bool reportedElsewhere = false;
    size_t preparedSoFar = 0;
    bool writtenBeforePrepared = false;
    LaterJobsFirst order(c.lanes);
    const EntryLanes::Prepare prepare = [&](size_t job) {
      if (std::this_thread::get_id() != caller) reportedElsewhere = true;
      if (static_cast<long>(job) == c.failingPrepare)
        throw std::runtime_error("prepare " + std::to_string(job));
      const std::lock_guard<std::mutex> lock(mutex);
      preparedSoFar = job + 1;
    };
    const EntryLanes::Write write = [&](int lane, size_t job) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        lanesUsed.insert(lane);
        if (job >= preparedSoFar) writtenBeforePrepared = true;
      }
      if (c.slow.count(job)) order.holdUntilALaterJobIsWritten(job);
      struct Written {
        LaterJobsFirst& order;
        size_t job;
        ~Written() { order.written(job); }
      } written{order, job};
      if (static_cast<long>(job) == c.failing) throw std::runtime_error("job " + std::to_string(job));
    };
    const EntryLanes::Report report = [&](size_t job, bool written) {
      if (std::this_thread::get_id() != caller) reportedElsewhere = true;
      reports.emplace_back(job, written);
      if (static_cast<long>(job) == c.failingReport)
        throw std::runtime_error("report " + std::to_string(job));
    };

    std::string raised;
    try {
      EntryLanes::run(c.count, c.lanes, prepare, write, report);
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }

    EXPECT_FALSE(order.timedOut()) << c.label << ": a slow job waited for seconds";
    EXPECT_FALSE(reportedElsewhere) << c.label;
    EXPECT_FALSE(writtenBeforePrepared) << c.label;
    EXPECT_EQ(!raised.empty(), c.raises) << c.label;
    if (c.failing >= 0) {
      EXPECT_EQ(raised, "job " + std::to_string(c.failing)) << c.label;
    }
    if (c.failingPrepare >= 0) {
      EXPECT_EQ(raised, "prepare " + std::to_string(c.failingPrepare)) << c.label;
    }
    // Jobs 0 .. reportedWritten - 1 as written, in order; then the failed job as not written.
    std::vector<std::pair<size_t, bool>> expected;
    for (size_t job = 0; job < c.reportedWritten; ++job) expected.emplace_back(job, true);
    if (c.failing >= 0) expected.emplace_back(static_cast<size_t>(c.failing), false);
    if (c.failingPrepare >= 0) expected.emplace_back(static_cast<size_t>(c.failingPrepare), false);
    EXPECT_EQ(reports, expected) << c.label;
    if (c.lanes == 2 && !c.slow.empty()) {
      EXPECT_EQ(lanesUsed, (std::set<int>{0, 1})) << c.label;
    }
    if (c.lanes == 1) {
      EXPECT_EQ(lanesUsed, std::set<int>{0}) << c.label;
    }
  }
}

// Entries big enough together for two lanes, of bytes that do not compress away.
QByteArray filler(int seed, int size) {
  QByteArray data(size, Qt::Uninitialized);
  uint32_t x = 2654435761u * static_cast<uint32_t>(seed + 1);
  for (char& byte : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<char>(x);
  }
  return data;
}

class TwoLaneRoutingTest : public RunFolderTest {
 protected:
  static constexpr int kEntries = 12;
  std::vector<ZipEntry> entries() const {
    std::vector<ZipEntry> list;
    for (int i = 0; i < kEntries; ++i) {
      const char* ending = i % 3 == 0 ? "unr" : i % 3 == 1 ? "utx" : "uax";
      list.push_back(
          {QStringLiteral("Pack%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(QLatin1String(ending)).toUtf8(),
           filler(i, 48 * 1024 + i * 1000)});
    }
    return list;
  }
  QStringList boxTexts(const RecordingObserver& observer) const {
    QStringList found;
    for (const QString& event : observer.events)
      if (event.startsWith(QStringLiteral("box"))) found << event.section(QLatin1Char(':'), 1);
    return found;
  }
  QStringList filesBelow(const QString& folder) const {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
  }
};

// Every entry lands whole, and the boxes show the entries in the archive's order.
TEST_F(TwoLaneRoutingTest, WritesEveryEntryAndShowsThemInTheArchivesOrder) {
  const std::vector<ZipEntry> list = entries();
  writeZip(path(QStringLiteral("source/pack.zip")), list);
  RecordingObserver observer;
  InstallRun run(settings(ArchiveMode::DoNothing), SessionTotals{}, observer);
  run.run();

  QStringList expectedBoxes;
  for (const ZipEntry& e : list) {
    const QString name = QString::fromUtf8(e.name);
    const QString folder = name.endsWith(QLatin1String("unr"))   ? QStringLiteral("/Maps")
                           : name.endsWith(QLatin1String("utx")) ? QStringLiteral("/Textures")
                                                                 : QStringLiteral("/Sounds");
    expectedBoxes << name.toLower() + QStringLiteral(" ----> ") + game() + folder;
    EXPECT_EQ(readFile(game() + folder + QLatin1Char('/') + name), e.data) << name.toStdString();
  }
  EXPECT_EQ(boxTexts(observer), expectedBoxes);
  EXPECT_EQ(run.totals().maps, 4);
  EXPECT_EQ(run.totals().textures, 4);
  EXPECT_EQ(run.totals().sounds, 4);
}

// A damaged entry in the middle: the boxes show the entries up to it and no further, as one lane
// would; nothing of the archive is left in the game folder, not even a staged file.
TEST_F(TwoLaneRoutingTest, ADamagedEntryStopsTheArchiveWhereOneLaneWouldHave) {
  const std::vector<ZipEntry> list = entries();
  const QString archive = path(QStringLiteral("source/pack.zip"));
  writeZip(archive, list);
  constexpr int kDamaged = 7;
  ZipCrafting::setCrc(archive, kDamaged, 0xDEADBEEF);
  const QStringList before = filesBelow(game());
  RecordingObserver observer;
  InstallRun run(settings(ArchiveMode::DoNothing), SessionTotals{}, observer);
  run.run();

  const QStringList boxes = boxTexts(observer);
  ASSERT_EQ(boxes.size(), kDamaged + 1) << boxes.join('|').toStdString();
  EXPECT_TRUE(boxes.last().startsWith(QString::fromUtf8(list[kDamaged].name).toLower()));
  // The box of the damaged entry, then the message about it.
  const qsizetype lastBox = observer.events.lastIndexOf(QRegularExpression(QStringLiteral("box.*")));
  ASSERT_GT(observer.events.size(), lastBox + 1);
  EXPECT_TRUE(observer.events[lastBox + 1].startsWith(QStringLiteral("message:")))
      << observer.events.join('|').toStdString();
  EXPECT_EQ(filesBelow(game()), before);
  EXPECT_EQ(run.totals().maps + run.totals().textures + run.totals().sounds, 0);
}

}  // namespace
