#include "platform/data_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

namespace {

// A build tree keeps the waves and pictures beside the program; a system install keeps them in
// share/vorlund beside bin/. The copy beside the program wins, so a portable copy is self-contained.
TEST(DataFilesTest, FindsFilesBesideTheProgramFirstThenInTheSharedDataFolder) {
  struct Case {
    bool beside;
    bool shared;
    const char* expected;  // below the prefix
  };
  const Case cases[] = {
      {true, false, "bin/loading.wav"},
      {false, true, "share/vorlund/loading.wav"},
      {true, true, "bin/loading.wav"},
      {false, false, "bin/loading.wav"},  // missing everywhere: the player falls back to its chime
  };
  for (const Case& c : cases) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/vorlund")));
    const auto touch = [&](const char* path) {
      QFile file(prefix.filePath(QString::fromUtf8(path)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    if (c.beside) touch("bin/loading.wav");
    if (c.shared) touch("share/vorlund/loading.wav");
    EXPECT_EQ(DataFiles::locate(prefix.filePath(QStringLiteral("bin")), QStringLiteral("loading.wav")),
              prefix.filePath(QString::fromUtf8(c.expected)))
        << c.beside << c.shared;
  }
}

}  // namespace
