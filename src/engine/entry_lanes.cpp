#include "engine/entry_lanes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
enum State : uint8_t { Pending, Written, Failed };

// What the lanes share: the next job to take, each job's state and error, and a signal for the
// calling thread when the helper has finished a job.
struct Lanes {
  explicit Lanes(size_t count) : states(new std::atomic<uint8_t>[count]), errors(count) {
    for (size_t i = 0; i < count; ++i) states[i].store(Pending, std::memory_order_relaxed);
  }

  // Takes the next job and writes it; false when none is left or one failed.
  bool writeNext(int lane, size_t count, const EntryLanes::Write& write) {
    if (stop.load(std::memory_order_acquire)) return false;
    const size_t job = next.fetch_add(1, std::memory_order_relaxed);
    if (job >= count) return false;
    uint8_t state = Written;
    try {
      write(lane, job);
    } catch (...) {
      errors[job] = std::current_exception();
      state = Failed;
      stop.store(true, std::memory_order_release);
    }
    states[job].store(state, std::memory_order_release);
    return true;
  }

  std::unique_ptr<std::atomic<uint8_t>[]> states;
  std::vector<std::exception_ptr> errors;  // each written before its job's state says Failed
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
};
}  // namespace

void EntryLanes::run(size_t count, int lanes, const Write& write, const Report& report) {
  if (count == 0) return;
  Lanes shared(count);
  std::atomic<bool> helperDone{lanes < 2 || count < 2};
  std::thread helper;
  if (!helperDone.load()) {
    helper = std::thread([&] {
      while (shared.writeNext(1, count, write)) {
        // Taken and released so that a caller about to wait cannot miss the news.
        { const std::lock_guard<std::mutex> lock(shared.mutex); }
        shared.finished.notify_one();
      }
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        helperDone.store(true, std::memory_order_release);
      }
      shared.finished.notify_one();
    });
  }
  // However this ends (a report may raise too), the helper stops taking jobs and is waited for.
  struct Join {
    Lanes& shared;
    std::thread& helper;
    ~Join() {
      shared.stop.store(true, std::memory_order_release);
      if (helper.joinable()) helper.join();
    }
  } join{shared, helper};

  size_t reported = 0;
  // Says what every job finished in order so far; raises the error of a failed one.
  const auto reportFinished = [&] {
    for (; reported < count; ++reported) {
      const uint8_t state = shared.states[reported].load(std::memory_order_acquire);
      if (state == Pending) return;
      report(reported, state == Written);
      if (state == Failed) std::rethrow_exception(shared.errors[reported]);
    }
  };

  // The calling thread writes and reports between its jobs...
  while (shared.writeNext(0, count, write)) reportFinished();
  // ...then reports the helper's last jobs as they finish. Every job was taken (or a failure,
  // raised by now, stopped the lanes), so each one before the last is reported in the end.
  for (reportFinished(); reported < count; reportFinished()) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.finished.wait(lock, [&] {
      return helperDone.load(std::memory_order_acquire) ||
             shared.states[reported].load(std::memory_order_acquire) != Pending;
    });
    if (shared.states[reported].load(std::memory_order_acquire) == Pending) return;  // never taken
  }
}
