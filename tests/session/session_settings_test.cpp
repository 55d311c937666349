/*
 * Checks how SessionSettings keeps its values in an INI file: a network folder list is stored
 * under numbered keys and read up to the first empty key, and an option counts as on only when its
 * text is exactly "true". Each test starts from a cleared SessionState whose Settings tool points
 * at a file in its own temporary folder.
 */
#include "session/session_settings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "engine/settings/ini_tool.h"
#include "session/session_state.h"
#include "support/zip_builder.h"

namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The whole session is reset before a new settings tool is attached, so no state left by
    // another test reaches this one.
    SessionState = {};
    SessionState.Settings = std::make_shared<INITool>();
    SessionState.Settings->setFileName(dir.filePath(QStringLiteral("vorlund.ini")));
  }
  // Reads one key directly through the INI tool rather than through the list reader. A key written
  // empty also comes back as "<absent>", as the first test shows.
  QString stored(int position) {
    return SessionState.Settings->GetEntry(QStringLiteral("Network Folders"),
                                           SettingsFile::networkKey(position), QStringLiteral("<absent>"));
  }
  QTemporaryDir dir;
};

// Writing three folders also writes path3 empty as the end marker. Writing one folder then empties
// only path1, so path2 survives in the file but is never read.
TEST_F(SettingsFileTest, AShorterNetworkListEndsAtItsEmptyKeyAndLeavesLaterKeysAlone) {
  SessionSettings::writeNetworkFolders({"/mnt/a", "/mnt/b", "/mnt/c"});
  SessionSettings::writeNetworkFolders({"/mnt/a"});
  EXPECT_EQ(SessionSettings::readNetworkFolders(), QStringList{"/mnt/a"});
  EXPECT_EQ(stored(1), QStringLiteral("<absent>"));  // written empty
  EXPECT_EQ(stored(2), QStringLiteral("/mnt/c"));    // left from the longer list, never read
  EXPECT_EQ(readFile(SessionState.Settings->FileName()),
            QByteArray("[Network Folders]\npath0=/mnt/a\npath1=\npath2=/mnt/c\npath3=\n"));
}

TEST_F(SettingsFileTest, AnEmptyFirstKeyGivesAnEmptyListWhateverFollows) {
  writeFile(SessionState.Settings->FileName(), "[Network Folders]\npath0=\npath1=/mnt/b\n");
  EXPECT_TRUE(SessionSettings::readNetworkFolders().isEmpty());
  writeFile(SessionState.Settings->FileName(), "[Network Folders]\npath0=P\npath1=Q\npath2=\npath3=R\n");
  EXPECT_EQ(SessionSettings::readNetworkFolders(), (QStringList{"P", "Q"}));
}

// isOn compares the stored text, so "TRUE", "yes" and an empty value all count as off.
TEST_F(SettingsFileTest, AnOptionIsOnOnlyWhenItReadsExactlyTrue) {
  for (const char* value : {"true", "TRUE", "yes", ""}) {
    SessionSettings::write(SettingsFile::ViewText, QString::fromUtf8(value));
    EXPECT_FALSE(SessionSettings::isOn(SettingsFile::ViewText)) << value;
  }
  SessionSettings::write(SettingsFile::ViewText, true);
  EXPECT_TRUE(SessionSettings::isOn(SettingsFile::ViewText));
}

}  // namespace
