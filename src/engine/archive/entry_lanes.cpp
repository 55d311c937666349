#include "engine/archive/entry_lanes.h"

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

// What the lanes share: the jobs prepared so far, the next job to take, each job's state and
// error, and a signal for the calling thread when the helper has finished a job.
struct Lanes {
  explicit Lanes(size_t count) : count(count), states(new std::atomic<uint8_t>[count]), errors(count) {
    for (size_t i = 0; i < count; ++i) states[i].store(Pending, std::memory_order_relaxed);
  }

  void fail(size_t job, std::exception_ptr error) {
    errors[job] = std::move(error);
    states[job].store(Failed, std::memory_order_release);
    stop.store(true, std::memory_order_release);
  }

  // Prepares every job in order, publishing each for the lanes; stops at one that fails, or when
  // writing one failed.
  void prepareAll(const EntryLanes::Prepare& prepare) {
    for (size_t job = 0; job < count && !stop.load(std::memory_order_acquire); ++job) {
      try {
        prepare(job);
      } catch (...) {
        // The jobs before it are still written; none after it is taken.
        errors[job] = std::current_exception();
        states[job].store(Failed, std::memory_order_release);
        break;
      }
      prepared.store(job + 1, std::memory_order_release);
    }
    preparing.store(false, std::memory_order_release);
  }

  // Takes the next job and writes it once it is prepared; false when none is left or one failed.
  bool writeNext(int lane, const EntryLanes::Write& write) {
    if (stop.load(std::memory_order_acquire)) return false;
    const size_t job = next.fetch_add(1, std::memory_order_relaxed);
    if (job >= count) return false;
    // Preparing a job takes a small part of writing one: a wait here is short and rare.
    while (job >= prepared.load(std::memory_order_acquire) && preparing.load(std::memory_order_acquire))
      std::this_thread::yield();
    if (job >= prepared.load(std::memory_order_acquire)) return false;  // preparing it failed
    try {
      write(lane, job);
      states[job].store(Written, std::memory_order_release);
    } catch (...) {
      fail(job, std::current_exception());
    }
    return true;
  }

  const size_t count;
  std::unique_ptr<std::atomic<uint8_t>[]> states;
  std::vector<std::exception_ptr> errors;  // each written before its job's state says Failed
  std::atomic<size_t> prepared{0};
  std::atomic<bool> preparing{true};
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
};
}  // namespace

void EntryLanes::run(size_t count, int lanes, const Prepare& prepare, const Write& write,
                     const Report& report) {
  if (count == 0) return;
  Lanes shared(count);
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

  if (lanes < 2 || count < 2) {
    for (size_t job = 0; job < count; ++job) {
      try {
        prepare(job);
        write(0, job);
        shared.states[job].store(Written, std::memory_order_release);
      } catch (...) {
        shared.fail(job, std::current_exception());
      }
      reportFinished();
    }
    return;
  }

  std::atomic<bool> helperDone{false};
  std::thread helper([&] {
    while (shared.writeNext(1, write)) {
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
  // However this ends (a report may raise too), the helper stops taking jobs and is waited for.
  struct Join {
    Lanes& shared;
    std::thread& helper;
    ~Join() {
      shared.stop.store(true, std::memory_order_release);
      shared.preparing.store(false, std::memory_order_release);
      helper.join();
    }
  } join{shared, helper};

  // The calling thread prepares, then writes and reports between its jobs...
  shared.prepareAll(prepare);
  while (shared.writeNext(0, write)) reportFinished();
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
