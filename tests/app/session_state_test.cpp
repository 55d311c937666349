/*
 * Checks that raising a 16-bit session counter stops at 32767 instead of wrapping, and that a
 * fresh session record starts with empty folder and mode and zero flags and counts.
 */
#include "app/session_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SessionStateTest, CountersStopAtTheirLargestValueInsteadOfWrapping) {
  int16_t counter = 32766;
  DeclareGlobalVariableMod::Raise(counter);
  EXPECT_EQ(counter, 32767);
  DeclareGlobalVariableMod::Raise(counter);
  EXPECT_EQ(counter, 32767);
  const DeclareGlobalVariableMod::SessionStateRecord fresh;
  EXPECT_TRUE(fresh.SourceFolder.isEmpty() && fresh.ArchiveMode.isEmpty());
  EXPECT_EQ(fresh.SoundsEnabled, 0);
  EXPECT_EQ(fresh.FilesUnzipped, 0);
}

}  // namespace
