#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"

namespace {

// Settings a user can keep: beside the program when its folder is writable or already holds the
// file (a build tree, a portable copy); otherwise in the user's configuration folder, made by the
// first write, as for a program installed system-wide where a normal user cannot write.
TEST(SettingsLocationTest, BesideAWritableProgramOtherwiseInTheUsersConfigFolder) {
  QTemporaryDir root;
  const QString writable = root.filePath(QStringLiteral("portable"));
  const QString installed = root.filePath(QStringLiteral("usr-bin"));
  const QString keeping = root.filePath(QStringLiteral("keeps-its-ini"));
  const QString config = root.filePath(QStringLiteral("config"));
  for (const QString& folder : {writable, installed, keeping}) ASSERT_TRUE(QDir().mkpath(folder));
  writeFile(keeping + QStringLiteral("/vorlund.ini"), "[Program Settings]\nView Text=True\n");
  ReadOnlyFolder readOnlyInstall(installed);
  ReadOnlyFolder readOnlyKeeping(keeping);
  if (!readOnlyInstall.active() || !readOnlyKeeping.active())
    GTEST_SKIP() << readOnlyInstall.why().toStdString();

  EXPECT_EQ(SettingsFile::filePathFor(writable, config), writable + QStringLiteral("/vorlund.ini"));
  EXPECT_EQ(SettingsFile::filePathFor(keeping, config), keeping + QStringLiteral("/vorlund.ini"));
  const QString userFile = SettingsFile::filePathFor(installed, config);
  EXPECT_EQ(userFile, config + QStringLiteral("/vorlund/vorlund.ini"));
  // Where the settings go is said before the file is first made there, and only then.
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(writable, config), QString());
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(keeping, config), QString());
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(installed, config),
            QStringLiteral("Settings are kept in ") + userFile + QStringLiteral(": the program's folder ") +
                installed + QStringLiteral(" is read-only"));

  // A choice made in Setup survives: the first write makes ~/.config/vorlund and the file.
  INITool store;
  store.setFileName(userFile);
  ASSERT_TRUE(SettingsFile::write(store, SettingsFile::EnableSounds, true));
  INITool reread;
  reread.setFileName(SettingsFile::filePathFor(installed, config));
  EXPECT_TRUE(SettingsFile::isOn(reread, SettingsFile::EnableSounds));
  EXPECT_TRUE(QDir(installed).isEmpty());
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(installed, config), QString());
}

// Installed by a package (its sounds in ../share/vorlund), the program keeps every user's settings,
// root's too, in that user's configuration folder, even where it could write beside itself; a file
// an older version left there is named as no longer read.
TEST(SettingsLocationTest, AnInstalledProgramKeepsSettingsInTheConfigFolderForEveryUser) {
  QTemporaryDir root;
  const QString bin = root.filePath(QStringLiteral("usr/bin"));
  const QString config = root.filePath(QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("usr/share/vorlund"))));
  const QString userFile = config + QStringLiteral("/vorlund/vorlund.ini");
  EXPECT_TRUE(SettingsFile::isInstalledProgram(bin));
  EXPECT_EQ(SettingsFile::filePathFor(bin, config), userFile);
  EXPECT_EQ(SettingsFile::locationFor(bin, config).why,
            QStringLiteral("the user's configuration folder: Vorlund is installed in ") + bin);
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(bin, config), QStringLiteral("Settings are kept in ") + userFile +
                                                              QStringLiteral(": Vorlund is installed in ") +
                                                              bin);
  writeFile(bin + QStringLiteral("/vorlund.ini"), "[Program Settings]\nView Text=True\n");
  EXPECT_EQ(SettingsFile::filePathFor(bin, config), userFile);
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(bin, config),
            QStringLiteral("Settings are kept in ") + userFile + QStringLiteral(" (") + bin +
                QStringLiteral("/vorlund.ini is no longer read: Vorlund is installed)"));
  writeFile(userFile, "[Program Settings]\n");
  EXPECT_EQ(SettingsFile::fallbackNoticeFor(bin, config), QString());
  // A build tree has no share folder beside it.
  EXPECT_FALSE(SettingsFile::isInstalledProgram(root.filePath(QStringLiteral("usr"))));
}

}  // namespace
