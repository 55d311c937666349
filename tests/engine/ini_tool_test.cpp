#include "engine/settings/ini_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "engine/settings/settings_file.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"

namespace {

class IniToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("vorlund.ini"));
    store.setFileName(file);
  }
  QTemporaryDir dir;
  QString file;
  INITool store;
};

TEST_F(IniToolTest, ReadsFollowTheStoreRules) {
  struct Case {
    const char* stored;  // the line under [Program Settings]
    const char* key;
    const char* expected;
  };
  const QString longValue = QString(300, QLatin1Char('x'));
  writeFile(file, QByteArray("[Program Settings]\n"
                             "Missing Mark=Unknown\n"
                             "Lower Mark=unknown\n"
                             "Empty=\n"
                             "Blanks=    \n"
                             "Padded=   True   \n"
                             "Long=") +
                      longValue.toUtf8() + "\n");
  const Case cases[] = {
      {"", "Missing Mark", "default"},  // exactly "Unknown" reads as the default
      {"", "Lower Mark", "unknown"},
      {"", "Empty", "default"},
      {"", "Blanks", "default"},
      {"", "Padded", "True"},
      {"", "  padded  ", "True"},  // key names ignore case and blanks at
                                   // either end
      {"", "Absent", "default"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store.GetEntry(QStringLiteral("Program Settings"), QString::fromUtf8(c.key),
                             QStringLiteral("default")),
              QString::fromUtf8(c.expected))
        << c.key;
  EXPECT_EQ(store.GetEntry(QStringLiteral(" program settings "), QStringLiteral("Long"), QString()),
            longValue.left(254));
}

TEST_F(IniToolTest, ReadingBeforeTheFileExistsGivesTheDefaultAndCreatesNothing) {
  EXPECT_EQ(store.GetEntry(QStringLiteral("Archive"), QStringLiteral("Option"), QStringLiteral("none")),
            QStringLiteral("none"));
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(IniToolTest, TheThreeAddressesOfTheArchiveModeAreOneValue) {
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Archive "), QStringLiteral("Option"), "Copy"));
  EXPECT_EQ(store.GetEntry(QStringLiteral("Archive"), QStringLiteral("option"), QString()),
            QStringLiteral("Copy"));
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Archive"), QStringLiteral("OPTION"), "Move"));
  EXPECT_EQ(store.GetEntry(QStringLiteral("Archive"), QStringLiteral("Option"), QString()),
            QStringLiteral("Move"));
  EXPECT_EQ(readFile(file), QByteArray("[Archive ]\nOption=Move\n"));
}

TEST_F(IniToolTest, BooleansAreWrittenAsTrueAndFalse) {
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Program Settings"), QStringLiteral("View Text"), true));
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Program Settings"), QStringLiteral("Install Umods"), false));
  EXPECT_EQ(readFile(file), QByteArray("[Program Settings]\nView Text=True\nInstall Umods=False\n"));
}

TEST_F(IniToolTest, AWindowsStyleFileIsReadAndRewrittenKeepingItsOtherLines) {
  const QByteArray windows =
      "; written by hand\r\n"
      "[Program Settings]\r\n"
      "Local Install = True\r\n"
      "\r\n"
      "[Archive ]\r\n"
      "Option = Move\r\n"
      "path = D:\\Archive\r\n"
      "strange line without equals\r\n"
      "\r\n"
      "[Zip Folder]\r\n"
      "path=C:\\Addons\r\n";
  writeFile(file, windows);
  EXPECT_EQ(store.GetEntry(QStringLiteral("Archive"), QStringLiteral("option"), QString()),
            QStringLiteral("Move"));
  EXPECT_EQ(store.GetEntry(QStringLiteral("Program Settings"), QStringLiteral("Local Install"), QString()),
            QStringLiteral("True"));

  ASSERT_TRUE(store.SetEntry(QStringLiteral("Archive "), QStringLiteral("Option"), "Copy"));
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Archive"), QStringLiteral("new key"), "added"));
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Network Folders"), QStringLiteral("path0"), "/mnt/lan"));
  EXPECT_EQ(readFile(file), QByteArray("; written by hand\r\n"
                                       "[Program Settings]\r\n"
                                       "Local Install = True\r\n"
                                       "\r\n"
                                       "[Archive ]\r\n"
                                       "Option=Copy\r\n"
                                       "path = D:\\Archive\r\n"
                                       "strange line without equals\r\n"
                                       "new key=added\r\n"
                                       "\r\n"
                                       "[Zip Folder]\r\n"
                                       "path=C:\\Addons\r\n"
                                       "[Network Folders]\r\n"
                                       "path0=/mnt/lan\r\n"));
}

TEST_F(IniToolTest, AValueWithALineBreakIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), "/home/me/addons"));
  const QByteArray before = readFile(file);
  EXPECT_FALSE(
      store.SetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), "/x\n[Archive]\nOption=Delete"));
  EXPECT_FALSE(store.SetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), "/x\rOption=Delete"));
  EXPECT_EQ(readFile(file), before);
}

TEST_F(IniToolTest, AFailedWriteReturnsFalseAndLeavesTheOldFileAsItWas) {
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), "/home/me/addons"));
  const QByteArray before = readFile(file);
  {
    ReadOnlyFolder readOnly(dir.path());
    if (!readOnly.active())
      GTEST_SKIP() << "cannot make a read-only folder here: " << readOnly.why().toStdString();
    EXPECT_FALSE(store.SetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), "/elsewhere"));
  }
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"vorlund.ini"});
}

}  // namespace

namespace {

// The network folder list is read in one go, and reads as key-by-key reading would: keys match in
// any letter case and with blanks, the first line of a key counts, the list ends at its first gap,
// an "Unknown" value is none, and only the first section of that name counts.
TEST_F(IniToolTest, TheNetworkFolderListIsReadInOneGoAsKeyByKeyReadingWould) {
  writeFile(file, QByteArray("[Network Folders]\n"
                             "PATH0 = /srv/ut1\n"
                             "path1=/srv/ut2\n"
                             "path1=/srv/second-line-of-path1\n"
                             "path2=  /srv/ut3  \n"
                             "path3=Unknown\n"
                             "path4=/srv/after-the-gap\n"
                             "[Other]\n"
                             "path5=/elsewhere\n"
                             "[network folders]\n"
                             "path3=/srv/second-section\n"));
  const QStringList expected{"/srv/ut1", "/srv/ut2", "/srv/ut3"};
  EXPECT_EQ(SettingsFile::readNetworkFolders(store), expected);
  QStringList keyByKey;
  for (int i = 0; i < 6; ++i) {
    const QString folder =
        store.GetEntry(QStringLiteral("Network Folders"), SettingsFile::networkKey(i), QString());
    if (folder.isEmpty()) break;
    keyByKey << folder;
  }
  EXPECT_EQ(keyByKey, expected);
}

}  // namespace

namespace {

// A settings file written elsewhere (Latin-1 bytes), holding UTF-8 and invalid bytes as well, keeps
// every byte of every line a write does not change, through every writer; values read as UTF-8
// where they are UTF-8 and as Latin-1 otherwise, and a changed line keeps the file's encoding.
TEST_F(IniToolTest, BytesOfLinesAWriteDoesNotChangeSurviveEveryWriter) {
  const QByteArray untouched[] = {"; Caf\xE9 server",         "[Program Settings]",    "Sound=True",
                                  "[local UT Folder]",        "path=/home/j\xF6rg/ut", "[Zip Folder]",
                                  "path=/srv/\xC3\x9Cnicode", "junk=\xFF\xFE\x80"};
  QByteArray original;
  for (const QByteArray& line : untouched) original += line + "\r\n";
  writeFile(file, original);
  EXPECT_EQ(store.GetEntry(QStringLiteral("local UT Folder"), QStringLiteral("path"), QString()),
            QStringLiteral("/home/j\u00F6rg/ut"));
  EXPECT_EQ(store.GetEntry(QStringLiteral("Zip Folder"), QStringLiteral("path"), QString()),
            QStringLiteral("/srv/\u00DCnicode"));

  struct Writer {
    const char* label;
    std::function<void()> write;
    QByteArray added;  // the lines it adds, as they must appear
  };
  const Writer writers[] = {
      {"a Boolean",
       [&] { store.SetEntry(QStringLiteral("Program Settings"), QStringLiteral("View Text"), true); },
       "View Text=True"},
      {"a text in Latin-1",
       [&] {
         store.SetEntry(QStringLiteral("Archive "), QStringLiteral("path"), QStringLiteral("/m\u00FCll"));
       },
       "path=/m\xFCll"},
      {"the network folders",
       [&] { SettingsFile::writeNetworkFolders(store, {QStringLiteral("/srv/caf\u00E9")}); },
       "path0=/srv/caf\xE9"},
  };
  for (const Writer& w : writers) {
    w.write();
    const QByteArray now = readFile(file);
    for (const QByteArray& line : untouched)
      EXPECT_TRUE(now.contains(line + "\r\n")) << w.label << ": " << line.toStdString();
    EXPECT_TRUE(now.contains(w.added + "\r\n")) << w.label << ": " << now.toStdString();
  }
  EXPECT_EQ(SettingsFile::readNetworkFolders(store), QStringList{QStringLiteral("/srv/caf\u00E9")});
}

// A file whose lines end in different ways (copied between systems, edited by hand) keeps every
// line's own end, and a last line ending in a bare "\r" keeps it when lines follow: a write changes
// the bytes of its own line and of no other.
TEST_F(IniToolTest, EachLineKeepsItsOwnLineEnd) {
  writeFile(file, "[Old]\nkey=1\r\nnote=x\nlast\r");
  ASSERT_TRUE(store.SetEntry(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_EQ(readFile(file), QByteArray("[Old]\nkey=1\r\nnote=x\nlast\r\r\n[New]\r\nk=v\r\n"));
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Old"), QStringLiteral("key"), QStringLiteral("2")));
  EXPECT_EQ(readFile(file), QByteArray("[Old]\nkey=2\r\nnote=x\nlast\r\r\n[New]\r\nk=v\r\n"));
  EXPECT_EQ(store.GetEntry(QStringLiteral("Old"), QStringLiteral("note"), QString()), QStringLiteral("x"));

  // A key added to a section that ends the file without a line end: the file still ends without one.
  writeFile(file, "[Old]\nkey=1");
  ASSERT_TRUE(store.SetEntry(QStringLiteral("Old"), QStringLiteral("more"), QStringLiteral("2")));
  EXPECT_EQ(readFile(file), QByteArray("[Old]\nkey=1\nmore=2"));
}

}  // namespace
