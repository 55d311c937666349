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
    SessionState = {};
    SessionState.Settings = std::make_shared<INITool>();
    SessionState.Settings->setFileName(dir.filePath(QStringLiteral("vorlund.ini")));
  }
  QString stored(int position) {
    return SessionState.Settings->GetEntry(QStringLiteral("Network Folders"),
                                           SettingsFile::networkKey(position), QStringLiteral("<absent>"));
  }
  QTemporaryDir dir;
};

TEST_F(SettingsFileTest, AShorterNetworkListEndsAtItsEmptyKeyAndLeavesLaterKeysAlone) {
  SettingsFile::writeNetworkFolders({"/mnt/a", "/mnt/b", "/mnt/c"});
  SettingsFile::writeNetworkFolders({"/mnt/a"});
  EXPECT_EQ(SettingsFile::readNetworkFolders(), QStringList{"/mnt/a"});
  EXPECT_EQ(stored(1), QStringLiteral("<absent>"));  // written empty
  EXPECT_EQ(stored(2), QStringLiteral("/mnt/c"));    // left from the longer list, never read
  EXPECT_EQ(readFile(SessionState.Settings->FileName()),
            QByteArray("[Network Folders]\npath0=/mnt/a\npath1=\npath2=/mnt/c\npath3=\n"));
}

TEST_F(SettingsFileTest, AnEmptyFirstKeyGivesAnEmptyListWhateverFollows) {
  writeFile(SessionState.Settings->FileName(), "[Network Folders]\npath0=\npath1=/mnt/b\n");
  EXPECT_TRUE(SettingsFile::readNetworkFolders().isEmpty());
  writeFile(SessionState.Settings->FileName(), "[Network Folders]\npath0=P\npath1=Q\npath2=\npath3=R\n");
  EXPECT_EQ(SettingsFile::readNetworkFolders(), (QStringList{"P", "Q"}));
}

TEST_F(SettingsFileTest, AnOptionIsOnOnlyWhenItReadsExactlyTrue) {
  for (const char* value : {"true", "TRUE", "yes", ""}) {
    SettingsFile::write(SettingsFile::ViewText, QString::fromUtf8(value));
    EXPECT_FALSE(SettingsFile::isOn(SettingsFile::ViewText)) << value;
  }
  SettingsFile::write(SettingsFile::ViewText, true);
  EXPECT_TRUE(SettingsFile::isOn(SettingsFile::ViewText));
}

}  // namespace
