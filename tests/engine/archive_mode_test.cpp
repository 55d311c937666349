#include "engine/settings/archive_mode.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// The stored text counts only when it is one of the four words exactly, letter case and blanks
// included; each mode writes back the text it was read from.
TEST(ArchiveModeTest, OnlyTheFourExactWordsAreModes) {
  struct Case {
    const char* stored;
    ArchiveMode mode;
  };
  const Case cases[] = {
      {"Move", ArchiveMode::Move},         {"Delete", ArchiveMode::Delete},
      {"Copy", ArchiveMode::Copy},         {"Do Nothing", ArchiveMode::DoNothing},
      {"move", ArchiveMode::Unknown},      {"Move ", ArchiveMode::Unknown},
      {"DoNothing", ArchiveMode::Unknown}, {"", ArchiveMode::Unknown},
  };
  for (const Case& c : cases) {
    const QString stored = QString::fromUtf8(c.stored);
    EXPECT_EQ(parseArchiveMode(stored), c.mode) << c.stored;
    if (c.mode != ArchiveMode::Unknown) {
      EXPECT_EQ(archiveModeText(c.mode), stored);
    }
  }
  EXPECT_TRUE(archiveModeText(ArchiveMode::Unknown).isEmpty());
}

}  // namespace
