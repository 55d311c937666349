#include "run_view/progress_throttle.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The bar stays away for archives that are quick, comes after half a second, is brought up to date
// at most ten times a second, and goes when the archive is done or the next one begins.
TEST(ProgressThrottleTest, ShowsOnlyLongArchivesAndAtMostTenTimesASecond) {
  using Step = ProgressThrottle::Step;
  struct Tick {
    uint64_t done;
    int64_t nowMs;
    Step expected;
  };
  const uint64_t total = 1000;
  const Tick ticks[] = {
      {0, 0, Step::Nothing},                                // the archive begins
      {100, 200, Step::Nothing},                            // still quick
      {300, 499, Step::Nothing},  {400, 500, Step::Show},   // half a second: the bar appears
      {450, 550, Step::Nothing},                            // too soon after the last update
      {500, 600, Step::Show},     {1000, 650, Step::Hide},  // done
      {0, 700, Step::Nothing},                              // the next archive begins, quick again
      {1000, 720, Step::Nothing},
  };
  ProgressThrottle throttle(500, 100);
  for (const Tick& t : ticks) EXPECT_EQ(throttle.step(t.done, total, t.nowMs), t.expected) << t.nowMs;
}

}  // namespace
