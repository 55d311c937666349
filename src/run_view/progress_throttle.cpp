#include "run_view/progress_throttle.h"

#include <cstdint>

ProgressThrottle::Step ProgressThrottle::step(uint64_t done, uint64_t total, int64_t nowMs) {
  if (done == 0 || done >= total) {
    // A new archive, or the end of this one: the bar goes until an archive takes long again.
    if (done == 0) startedMs_ = nowMs;
    const bool wasShown = shown_;
    shown_ = false;
    return wasShown ? Step::Hide : Step::Nothing;
  }
  if (nowMs - startedMs_ < delayMs_) return Step::Nothing;
  if (shown_ && nowMs - shownMs_ < intervalMs_) return Step::Nothing;
  shown_ = true;
  shownMs_ = nowMs;
  return Step::Show;
}
