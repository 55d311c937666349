#include "report/statistics_window.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QStringList>

#include "app/main_window.h"
#include "app/session_state.h"
#include "extract/archive_routing.h"
#include "platform/window_registry.h"
#include "support/session_fixture.h"

namespace {

class StatisticsWindowTest : public SessionFixture {
 protected:
  void routeOneArchive() {
    SessionState.CurrentArchive = addArchive(QStringLiteral("pack.zip"), {entry("DM-A.unr"), entry("a.utx")});
    UnzipModule::ExtractArchive();
  }
};

TEST_F(StatisticsWindowTest, ViewHistoryShowsTwoTotalsInItsOwnWordingAndRoutingTheOther) {
  Form1& main = win<Form1>();
  Form3& stats = win<Form3>();
  main.show();
  main.ViewHistoryClick();
  EXPECT_TRUE(stats.isVisible());
  EXPECT_EQ(stats.Label2->text(), QStringLiteral("Total # of Files Unzipped = 0"));
  EXPECT_EQ(stats.Label3->text(), QStringLiteral("Total # of Maps MapsUnzipped = 0"));
  EXPECT_EQ(stats.Label4->text(), QStringLiteral("Total # of TexTures files installed = "));

  routeOneArchive();
  EXPECT_EQ(stats.Label3->text(), QStringLiteral("Total # of Maps files installed = 1"));
  EXPECT_EQ(stats.Label4->text(), QStringLiteral("Total # of TexTures files installed = 1"));
  EXPECT_EQ(stats.Label2->text(), QStringLiteral("Total # of Files Unzipped = 1"));

  main.ViewHistoryClick();  // hides it, and changes the wording back
  EXPECT_FALSE(stats.isVisible());
  EXPECT_EQ(stats.Label3->text(), QStringLiteral("Total # of Maps MapsUnzipped = 1"));
}

TEST_F(StatisticsWindowTest, EachShowStandsItAgainstTheMainWindowsRightEdge) {
  Form1& main = win<Form1>();
  Form3& stats = win<Form3>();
  main.show();
  main.move(40, 30);
  main.ViewHistoryClick();
  EXPECT_EQ(stats.pos(), QPoint(40 + main.frameGeometry().width(), 30));
  main.ViewHistoryClick();
  main.move(200, 120);
  main.ViewHistoryClick();
  EXPECT_EQ(stats.pos(), QPoint(200 + main.frameGeometry().width(), 120));
}

TEST_F(StatisticsWindowTest, ClearListKeepsTheTotalsAndExitKeepsTheList) {
  routeOneArchive();
  Form3& stats = win<Form3>();
  stats.show();
  stats.ExitWindow();
  EXPECT_FALSE(stats.isVisible());
  EXPECT_EQ(stats.List1->count(), 2);

  stats.ClearList();
  EXPECT_TRUE(stats.isVisible());
  EXPECT_EQ(stats.List1->count(), 0);
  EXPECT_EQ(SessionState.MapsCount, 1);
  routeOneArchive();
  EXPECT_EQ(stats.Label3->text(), QStringLiteral("Total # of Maps files installed = 2"));
}

TEST_F(StatisticsWindowTest, ViewLogFileOpensTheLogTheProgramWrites) {
  SessionState.SoundsEnabled = -1;
  win<Form3>().ViewLogFile();
  EXPECT_EQ(
      desk->events,
      (QStringList{"wave:LittleSelect.wav:1",
                   QStringLiteral("open:%1|%2").arg(path(QStringLiteral("UT_history.log")), root.path())}));
}

TEST_F(StatisticsWindowTest, ClosingItEndsTheSessionWithItsLines) {
  Form1& main = win<Form1>();
  main.show();
  win<Form3>().show();
  win<Form3>().close();
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(logLines(), (QStringList{"No Files were unzipped ", "Vorlund session over", ""}));
}

}  // namespace
