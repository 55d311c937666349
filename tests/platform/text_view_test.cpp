#include "platform/text_view.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDialog>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>

#include "support/zip_builder.h"

namespace {

// The program's own view reads a readme or a log as the user wrote it: UTF-8 where it is, the
// old Latin-1 of the game's era otherwise, and only the newest part of a log too large to show.
TEST(TextViewTest, ReadsUtf8OrLatin1AndOnlyTheEndOfAHugeFile) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
    QString shown;
  };
  const Case cases[] = {
      {"utf8.txt", QByteArray("Caf\xc3\xa9 \xe2\x80\x94 DM-Deck16]["),
       QString::fromUtf8("Café — DM-Deck16][")},
      {"latin1.txt", QByteArray("Caf\xe9 \xa9 Epic"), QString::fromUtf8("Café © Epic")},
      {"empty.txt", QByteArray(), QString()},
  };
  for (const Case& c : cases) {
    const QString file = dir.filePath(QString::fromUtf8(c.name));
    writeFile(file, c.bytes);
    EXPECT_EQ(TextView::readText(file), c.shown) << c.name;
  }
  EXPECT_EQ(TextView::readText(dir.filePath(QStringLiteral("missing.txt"))), QString());

  QByteArray huge(TextView::kMostBytes, 'a');
  huge.prepend("first line\n");
  huge.append("\nnewest line");
  const QString log = dir.filePath(QStringLiteral("UT_history.log"));
  writeFile(log, huge);
  const QString text = TextView::readText(log);
  EXPECT_EQ(text.size(), TextView::kMostBytes);
  EXPECT_TRUE(text.endsWith(QStringLiteral("\nnewest line")));
  EXPECT_FALSE(text.contains(QStringLiteral("first line")));

  // A cut inside a UTF-8 character starts at the next whole one: the text stays UTF-8.
  QByteArray accents;
  for (qint64 i = 0; i < TextView::kMostBytes / 2; ++i) accents += "\xc3\xa9";
  writeFile(log, accents + "x");
  const QString utf8 = TextView::readText(log);
  EXPECT_EQ(utf8.size(), TextView::kMostBytes / 2);
  EXPECT_TRUE(utf8.startsWith(QString::fromUtf8("\xc3\xa9")));
  EXPECT_TRUE(utf8.endsWith(QString::fromUtf8("\xc3\xa9x")));
}

TEST(TextViewTest, AViewIsAWindowOfItsOwnTitledWithTheFileAndReadOnly) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ReadMe.txt"));
  writeFile(file, "Install into Maps.\n");
  QDialog* view = TextView::show(file);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("ReadMe.txt"));
  EXPECT_TRUE(view->isVisible());
  auto* text = view->findChild<QPlainTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->toPlainText(), QStringLiteral("Install into Maps.\n"));
  delete view;
}

}  // namespace
