#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Watches the run's work in a network folder from a thread of its own. A share whose server stops
// answering leaves a call in the kernel for as long as it is silent, and nothing the run does can
// end that call; what can be done is to say so, and to give the folder up in time. The run says
// when it works in a folder and each time the folder answered (a block written, a file named);
// when it has not answered for `warnAfter`, `waiting` is told, and once for `giveUpAfter`,
// `givenUp` is told once, from the watch's thread: whoever started the run decides what ends.
class DestinationWatch {
 public:
  struct Limits {
    std::chrono::milliseconds warnAfter{15000};
    std::chrono::milliseconds giveUpAfter{60000};
  };
  using Waiting = std::function<void(const QString& folder, int seconds)>;
  using GivenUp = std::function<void(const QString& folder, int seconds)>;

  DestinationWatch(Limits limits, Waiting waiting, GivenUp givenUp);
  ~DestinationWatch();
  DestinationWatch(const DestinationWatch&) = delete;
  DestinationWatch& operator=(const DestinationWatch&) = delete;

  // The run works in `folder` from now on, until it leaves it.
  void enter(const QString& folder);
  void leave();
  // The folder at hand answered.
  void answered();

  // While the run works in a folder.
  class Scope {
   public:
    Scope(DestinationWatch* watch, const QString& folder) : watch_(watch) {
      if (watch_) watch_->enter(folder);
    }
    ~Scope() {
      if (watch_) watch_->leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DestinationWatch* watch_;
  };

 private:
  using Clock = std::chrono::steady_clock;
  void watch();

  const Limits limits_;
  const Waiting waiting_;
  const GivenUp givenUp_;
  std::mutex mutex_;
  std::condition_variable wake_;
  QString folder_;  // the folder at hand; empty when none
  Clock::time_point lastAnswer_;
  int toldSeconds_ = 0;  // the silence last said, in whole seconds
  bool gaveUp_ = false;
  bool ending_ = false;
  std::thread thread_;
};
