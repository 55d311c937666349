// The history log's lines on the engine alone: the date and time of the session-start line as US
// settings render them, at the hours where a 12-hour clock goes wrong first.

#include "engine/log/history_log.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

namespace {

TEST(HistoryLogTimesTest, TheSessionStartLineReadsAsTheUsClockDoesAtMidnightNoonAndMorning) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    QDateTime when;
    const char* line;
  };
  const Case cases[] = {
      {QDateTime(QDate(2002, 3, 14), QTime(0, 0, 5)), "Vorlund Session Started on 3/14/02 at 12:00:05 AM"},
      {QDateTime(QDate(2002, 3, 14), QTime(12, 0, 0)), "Vorlund Session Started on 3/14/02 at 12:00:00 PM"},
      {QDateTime(QDate(2002, 3, 14), QTime(9, 41, 3)), "Vorlund Session Started on 3/14/02 at 9:41:03 AM"},
      {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
       "Vorlund Session Started on 12/31/26 at 11:59:59 PM"},
  };
  for (const Case& c : cases) {
    HistoryLog::setClock([&c] { return c.when; });
    EXPECT_EQ(HistoryLog::sessionStartLines(), (QStringList{QString::fromUtf8(c.line), QStringLiteral(" ")}));
  }
  HistoryLog::setClock([] { return QDateTime::currentDateTime(); });
  QLocale::setDefault(before);
}

// The name an archive has in the log: its path below the source folder, the bare name of an inner
// archive from Temp, or the full path of one from elsewhere (a drop).
TEST(HistoryLogNamesTest, LogNameIsThePathBelowTheSourceTheTempFileNameOrTheFullPath) {
  const QString src = QStringLiteral("/home/me/addons");
  const QString dest = QStringLiteral("/games/ut");
  EXPECT_EQ(HistoryLog::logNameFor(src + "/pack.zip", src, dest), QStringLiteral("pack.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(src + "/new/pack.zip", src + "/", dest), QStringLiteral("new/pack.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(QStringLiteral("/pack.zip"), QStringLiteral("/"), dest),
            QStringLiteral("pack.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(dest + "/Temp/inner.zip", src, dest), QStringLiteral("inner.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(QStringLiteral("/tmp/dropped.zip"), src, dest),
            QStringLiteral("/tmp/dropped.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(QStringLiteral("/home/me/addons-old/x.zip"), src, dest),
            QStringLiteral("/home/me/addons-old/x.zip"));
  EXPECT_EQ(HistoryLog::logNameFor(QStringLiteral("a.zip"), src, dest), QStringLiteral("a.zip"));
}

}  // namespace
