/*
 * A background thread, started in the constructor, measures how long the entered folder has gone
 * without an answer. enter() starts timing a folder, answered() restarts the clock, and leave()
 * stops the watch. Past warnAfter, waiting_ gets the seconds of silence; past giveUpAfter,
 * givenUp_ is called once, and gaveUp_ is not cleared by enter(). Both callbacks run with the
 * mutex released. The destructor sets ending_, wakes the thread and joins it.
 */
#include "engine/install/destination_watch.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

DestinationWatch::DestinationWatch(Limits limits, Waiting waiting, GivenUp givenUp)
    : limits_(limits), waiting_(std::move(waiting)), givenUp_(std::move(givenUp)) {
  thread_ = std::thread([this] { watch(); });
}

DestinationWatch::~DestinationWatch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DestinationWatch::enter(const QString& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  lastAnswer_ = Clock::now();
  toldSeconds_ = 0;
}

void DestinationWatch::leave() {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder_.clear();
}

void DestinationWatch::answered() {
  const std::lock_guard<std::mutex> lock(mutex_);
  lastAnswer_ = Clock::now();
  toldSeconds_ = 0;
}

void DestinationWatch::watch() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Looked at a few times a second: the status line counts the seconds of silence.
  const milliseconds step =
      std::min<milliseconds>(milliseconds(250), limits_.warnAfter / 4 + milliseconds(1));
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    wake_.wait_for(lock, step);
    if (ending_ || folder_.isEmpty() || gaveUp_) continue;
    const milliseconds silent = duration_cast<milliseconds>(Clock::now() - lastAnswer_);
    const int silentSeconds = static_cast<int>(duration_cast<seconds>(silent).count());
    const QString folder = folder_;
    if (silent >= limits_.giveUpAfter) {
      gaveUp_ = true;
      lock.unlock();
      givenUp_(folder, silentSeconds);
      lock.lock();
    } else if (silent >= limits_.warnAfter && (toldSeconds_ == 0 || silentSeconds != toldSeconds_)) {
      toldSeconds_ = std::max(silentSeconds, 1);
      lock.unlock();
      waiting_(folder, silentSeconds);
      lock.lock();
    }
  }
}
