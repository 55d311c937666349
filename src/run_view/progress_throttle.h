#pragma once

#include <cstdint>

// Decides when an archive's progress is worth showing: only once the archive has taken longer
// than `delayMs`, then at most once every `intervalMs`. Fed from the run's thread, every time.
class ProgressThrottle {
 public:
  enum class Step { Nothing, Show, Hide };

  ProgressThrottle(int64_t delayMs, int64_t intervalMs) : delayMs_(delayMs), intervalMs_(intervalMs) {}

  // `done` of `total` bytes at `nowMs` (any monotonic clock). A `done` of 0 begins an archive.
  Step step(uint64_t done, uint64_t total, int64_t nowMs);

 private:
  int64_t delayMs_;
  int64_t intervalMs_;
  int64_t startedMs_ = 0;
  int64_t shownMs_ = 0;
  bool shown_ = false;
};
