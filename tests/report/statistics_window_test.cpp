#include "report/statistics_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTreeWidgetItem>

#include "main_window/main_window.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "report/installed_addons_window.h"
#include "run_view/archive_routing.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/caution_window.h"
#include "support/package_builder.h"
#include "support/session_fixture.h"
#include "support/zip_builder.h"

namespace {

class StatisticsWindowTest : public SessionFixture {
 protected:
  void routeOneArchive() {
    UnzipModule::ExtractArchive(addArchive(QStringLiteral("pack.zip"), {entry("DM-A.unr"), entry("a.utx")}),
                                game(), false);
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

// Against the main window's right edge, top to top, when it fits on the screen there; otherwise
// moved left just enough to be wholly on the screen. Each "View History" places it again.
TEST_F(StatisticsWindowTest, EachShowStandsBesideTheMainWindowOrAsCloseAsTheScreenAllows) {
  Form1& main = win<Form1>();
  Form3& stats = win<Form3>();
  main.show();
  const QRect screen = main.screen()->availableGeometry();
  ASSERT_LT(stats.frameGeometry().width(), screen.width());
  struct Case {
    int left;
    int top;
  };
  // The main window near the left edge (the statistics window may fit beside it), then far right.
  const Case cases[] = {{screen.left(), screen.top() + 10},
                        {screen.right() - main.frameGeometry().width(), 40}};
  for (const Case& c : cases) {
    main.move(c.left, c.top);
    main.ViewHistoryClick();
    ASSERT_TRUE(stats.isVisible());
    const QRect mainFrame = main.frameGeometry();
    const QRect frame = stats.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << c.left;
    EXPECT_EQ(frame.top(), mainFrame.top());
    if (mainFrame.right() + frame.width() <= screen.right())
      EXPECT_EQ(frame.left(), mainFrame.right() + 1) << c.left;
    else
      EXPECT_EQ(frame.right(), screen.right()) << c.left;
    main.ViewHistoryClick();
  }
}

TEST(WindowPlacementTest, AFrameIsMovedLeftAndUpJustEnoughToBeWhollyOnTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    QRect frame;
    QPoint expected;
  };
  const Case cases[] = {
      {QRect(100, 50, 600, 480), QPoint(100, 50)},    // fits: unchanged
      {QRect(900, 50, 600, 480), QPoint(680, 50)},    // too far right: right edges meet
      {QRect(900, 800, 600, 480), QPoint(680, 544)},  // and too low: bottom edges meet
      {QRect(-30, -10, 600, 480), QPoint(0, 0)},      // past the left and top edges
      {QRect(500, 50, 1400, 480), QPoint(0, 50)},     // wider than the screen: its left edge shows
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowPlacement::keepOnScreen(c.frame, screen), c.expected) << c.frame.x();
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
  EXPECT_EQ(win<Form3>().totals().maps, 1);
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

namespace {

// "Check Game Folders" reads the local and network game folders of the settings and adds what it
// finds to the statistics list, or says that it found nothing.
// "Check Game Folders" reads off the window thread and adds its findings; when a network folder
// needs packages the local folder holds, it offers to copy them, asks with the caution box, and
// copies them as an install --undo takes back. The five buttons stand apart.
TEST_F(StatisticsWindowTest, CheckGameFoldersAddsItsFindingsAndOffersWhatTheServersNeed) {
  useNetworkFolders({net1()}, true);
  writePackage(game() + "/System/Core.u", {}, 1);
  writePackage(net1() + "/System/Core.u", {}, 1);
  Form3& statistics = win<Form3>();
  const QPushButton* buttons[] = {statistics.Command2, statistics.Command1, statistics.Command3,
                                  statistics.Command4, statistics.Command6};
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(buttons[i - 1]->geometry().intersects(buttons[i]->geometry())) << i;
  statistics.List1->clear();
  statistics.Command4->click();
  ASSERT_EQ(statistics.List1->count(), 1);
  EXPECT_TRUE(statistics.List1->item(0)->text().startsWith(QStringLiteral("No package problems found in ")));
  EXPECT_TRUE(statistics.Command4->isEnabled());
  EXPECT_TRUE(statistics.Command5->isHidden());

  for (const QString& folder : {game(), net1()}) writePackage(folder + "/Maps/DM-A.unr", {"Core", "ATex"}, 2);
  writePackage(game() + "/Textures/ATex.utx", {}, 3);
  statistics.List1->clear();
  statistics.Command4->click();
  QStringList lines;
  for (int i = 0; i < statistics.List1->count(); ++i) lines << statistics.List1->item(i)->text();
  EXPECT_EQ(lines,
            (QStringList{
                net1() + ": 2 error(s), 0 note(s)",
                "  error: " + net1() + "/Maps/DM-A.unr needs ATex, found nowhere in " + net1(),
                "  error: lacks Textures/ATex.utx (needed by Maps/DM-A.unr), which " + game() + " holds"}));
  ASSERT_FALSE(statistics.Command5->isHidden());
  EXPECT_EQ(statistics.Command5->text(), QStringLiteral("Copy 1 packages the network folders need"));
  EXPECT_FALSE(statistics.Command5->geometry().intersects(statistics.List1->geometry()));

  statistics.Command5->click();
  form8& caution = win<form8>();
  ASSERT_TRUE(caution.isVisible());
  caution.Continue();
  EXPECT_EQ(readFile(net1() + "/Textures/ATex.utx"), readFile(game() + "/Textures/ATex.utx"));
  EXPECT_TRUE(
      statistics.List1->item(statistics.List1->count() - 1)->text().endsWith(": copied 1 package(s)"));
  EXPECT_TRUE(statistics.Command5->isHidden());
}

// With a redirect folder set, the check reads it too and offers to write the .uz files it lacks,
// asking first; one in a game folder is not read, and the list says why.
TEST_F(StatisticsWindowTest, CheckGameFoldersOffersTheUzFilesTheRedirectFolderLacks) {
  useNetworkFolders({}, true);
  writePackage(game() + "/System/Core.u", {}, 1);
  // Large enough that its .uz is smaller than it.
  ASSERT_TRUE(QDir().mkpath(game() + "/Textures"));
  writeFile(game() + "/Textures/ATex.utx", packageBytes("ATex", {}, 3) + QByteArray(65536, '\0'));
  const QString redirect = path("redirect");
  ASSERT_TRUE(QDir().mkpath(redirect));
  ASSERT_TRUE(SessionSettings::write(SettingsFile::RedirectFolder, redirect));
  Form3& statistics = win<Form3>();
  statistics.List1->clear();
  statistics.Command4->click();
  ASSERT_FALSE(statistics.Command5->isHidden());
  EXPECT_EQ(statistics.Command5->text(), QStringLiteral("Write 1 .uz files the redirect folder lacks"));
  EXPECT_TRUE(statisticsLines().filter("ATex.utx.uz").size() == 1)
      << statisticsLines().join('\n').toStdString();

  statistics.Command5->click();
  form8& caution = win<form8>();
  ASSERT_TRUE(caution.isVisible());
  caution.Continue();
  EXPECT_TRUE(QFile::exists(redirect + "/ATex.utx.uz"));
  // The game's own packages every client holds.
  EXPECT_FALSE(QFile::exists(redirect + "/Core.u.uz"));
  EXPECT_TRUE(statistics.List1->item(statistics.List1->count() - 1)->text().endsWith(": wrote 1 .uz file(s)"))
      << statisticsLines().join('\n').toStdString();
  EXPECT_TRUE(statistics.Command5->isHidden());

  // Checked again: nothing left to write.
  statistics.Command4->click();
  EXPECT_TRUE(statistics.Command5->isHidden());

  ASSERT_TRUE(SessionSettings::write(SettingsFile::RedirectFolder, game() + "/Textures"));
  statistics.List1->clear();
  statistics.Command4->click();
  EXPECT_TRUE(statistics.List1->item(0)->text().startsWith("The redirect folder is not checked: "))
      << statistics.List1->item(0)->text().toStdString();
  EXPECT_TRUE(statistics.Command5->isHidden());
}

// An add-on one run installed into the local and a network folder is listed once in the window
// of installed add-ons, and its Uninstall (after the caution box) takes it out of both, each
// folder then as it was before.
TEST_F(StatisticsWindowTest, TheInstalledAddonsWindowUninstallsFromEveryFolder) {
  useNetworkFolders({net1()}, true);
  setArchiveMode(QStringLiteral("Do Nothing"));
  for (const QString& folder : {game(), net1()}) {
    ASSERT_TRUE(QDir().mkpath(folder + "/Maps"));
    writeFile(folder + "/Maps/DM-Old.unr", "the old map");
  }
  const QStringList before = filesBelow(game());
  addArchive(QStringLiteral("maps.zip"), {{"DM-Old.unr", "a new version"}, {"DM-New.unr", "new"}});
  win<Form1>().Command12->click();
  ASSERT_EQ(readFile(net1() + "/Maps/DM-New.unr"), QByteArray("new"));

  Form3& statistics = win<Form3>();
  statistics.Command6->click();
  InstalledAddonsWindow& window = win<InstalledAddonsWindow>();
  ASSERT_TRUE(window.isVisible());
  ASSERT_EQ(window.List1->topLevelItemCount(), 1);
  EXPECT_EQ(window.List1->topLevelItem(0)->text(0), QStringLiteral("maps.zip"));
  EXPECT_EQ(window.List1->topLevelItem(0)->text(4), game() + ", " + net1());
  // It opens over the window that opened it.
  EXPECT_TRUE(statistics.frameGeometry().contains(window.frameGeometry().center()));

  // The add-on chosen shows its files, folder by folder, and what each did there.
  window.List1->setCurrentItem(window.List1->topLevelItem(0));
  QStringList files;
  for (int i = 0; i < window.List3->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* file = window.List3->topLevelItem(i);
    files << file->text(5) + "/" + file->text(0) + " " + file->text(2);
  }
  files.sort();
  EXPECT_EQ(files, (QStringList{game() + "/Maps/DM-New.unr added", game() + "/Maps/DM-Old.unr replaced",
                                net1() + "/Maps/DM-New.unr added", net1() + "/Maps/DM-Old.unr replaced"}));
  // A filter that matches nothing hides it; one that matches a folder shows it again.
  window.filterBox->setText(QStringLiteral("no such add-on"));
  EXPECT_TRUE(window.List1->topLevelItem(0)->isHidden());
  window.filterBox->setText(QStringLiteral("NET1"));
  EXPECT_FALSE(window.List1->topLevelItem(0)->isHidden());

  window.List1->setCurrentItem(window.List1->topLevelItem(0));
  window.Command1->click();
  form8& caution = win<form8>();
  ASSERT_TRUE(caution.isVisible());
  caution.Continue();
  for (const QString& folder : {game(), net1()}) {
    EXPECT_EQ(readFile(folder + "/Maps/DM-Old.unr"), QByteArray("the old map")) << folder.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/Maps/DM-New.unr")) << folder.toStdString();
  }
  EXPECT_EQ(filesBelow(game()), before);
  EXPECT_EQ(window.List1->topLevelItemCount(), 0);
  EXPECT_EQ(window.List2->item(window.List2->count() - 1)->text(),
            net1() + QStringLiteral(": uninstalled maps.zip: 1 removed, 1 put back, 0 kept"));
}

// Adopt in the window of installed add-ons asks for the archive chosen in the main window (the
// window reads no other window itself) and lists it where its files are; Uninstall then takes it
// out.
TEST_F(StatisticsWindowTest, TheInstalledAddonsWindowAdoptsTheChosenArchive) {
  ASSERT_TRUE(QDir().mkpath(game() + "/Maps"));
  writeFile(game() + "/Maps/DM-Hand.unr", "put there by hand");
  addArchive(QStringLiteral("hand.zip"), {{"DM-Hand.unr", "put there by hand"}});
  win<Form3>().Command6->click();
  InstalledAddonsWindow& window = win<InstalledAddonsWindow>();
  ASSERT_EQ(window.List1->topLevelItemCount(), 0);

  window.Command2->click();  // nothing chosen in the main window yet
  EXPECT_EQ(window.List2->item(window.List2->count() - 1)->text(),
            QStringLiteral("Choose the archive to adopt in the main window's list first"));
  win<Form1>().File1->setListIndex(0);
  window.Command2->click();
  EXPECT_EQ(window.List2->item(window.List2->count() - 1)->text(), game() + ": adopted hand.zip: 1 file(s)");
  ASSERT_EQ(window.List1->topLevelItemCount(), 1);
  EXPECT_EQ(window.List1->topLevelItem(0)->text(0), QStringLiteral("hand.zip"));

  window.List1->setCurrentItem(window.List1->topLevelItem(0));
  window.Command1->click();
  win<form8>().Continue();
  EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-Hand.unr"));
  EXPECT_EQ(window.List1->topLevelItemCount(), 0);
}

}  // namespace
