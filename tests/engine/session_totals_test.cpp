/*
 * Checks that raiseCounter stops an int16_t counter at its largest value.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/install/run_settings.h"

namespace {

TEST(SessionTotalsTest, CountersStopAtTheirLargestValueInsteadOfWrapping) {
  int16_t counter = 32766;
  raiseCounter(counter);
  EXPECT_EQ(counter, 32767);
  // From 32767, the int16_t maximum, a further raise leaves the counter unchanged.
  raiseCounter(counter);
  EXPECT_EQ(counter, 32767);
}

}  // namespace
