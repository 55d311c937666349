#include "main_window/main_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QPoint>
#include <QPointF>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <utility>

#include "app/run_starter.h"
#include "app/startup.h"
#include "engine/numbered_error.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "session/session_state.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"
#include "support/session_fixture.h"
#include "support/ssh_share.h"

namespace {

class MainWindowTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    Shutdown::rearm();
    win<Form1>().show();
  }
  void drop(const QString& file) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file)});
    // As the desktop does: the drag enters (and is accepted), then the drop follows.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win<Form1>(), &enter);
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&win<Form1>(), &event);
    delete data;
  }
};

TEST_F(MainWindowTest, TheChosenArchiveIsTheSelectedEntryInTheListsFolder) {
  addArchive(QStringLiteral("demo.zip"), {entry("a.unr")});
  Form1& main = win<Form1>();
  EXPECT_TRUE(main.chosenArchive().isEmpty());
  main.File1->setListIndex(0);
  EXPECT_EQ(main.chosenArchive(), source() + QStringLiteral("/demo.zip"));
  main.File1->setPath(QStringLiteral("/"));
  main.File1->setListIndex(0);
  EXPECT_FALSE(main.chosenArchive().startsWith(QStringLiteral("//")));
}

TEST_F(MainWindowTest, TheTimerRereadsTheListAndKeepsTheSelectedPosition) {
  Form1& main = win<Form1>();
  EXPECT_EQ(main.Timer1->interval(), 100);
  for (const char* name : {"a.zip", "c.zip", "e.zip"}) writeFile(QDir(source()).filePath(name), "x");
  main.File1->refresh();
  main.File1->setListIndex(2);
  writeFile(QDir(source()).filePath(QStringLiteral("b.zip")), "x");
  writeFile(QDir(source()).filePath(QStringLiteral(".hidden")), "x");
  ASSERT_TRUE(QDir(source()).mkdir(QStringLiteral("folder.zip")));
  main.Timer1Timer();
  EXPECT_EQ(main.Timer1->interval(), 1000);
  EXPECT_EQ(main.File1->listCount(), 4);  // no hidden files, no folders
  EXPECT_EQ(main.File1->listIndex(), 2);
  EXPECT_EQ(main.File1->entry(2), QStringLiteral("c.zip"));  // the same position, not the same name
  for (const char* name : {"a.zip", "b.zip", "c.zip"}) QFile::remove(QDir(source()).filePath(name));
  main.Timer1Timer();
  EXPECT_EQ(main.File1->listIndex(), -1);  // past the end: nothing selected
}

TEST_F(MainWindowTest, PointingTheListAtAMissingFolderFailsAndKeepsTheOldOne) {
  addArchive(QStringLiteral("a.zip"), {entry("a.unr")});
  Form1& main = win<Form1>();
  try {
    main.File1->setPath(path(QStringLiteral("missing")));
    FAIL();
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.number(), 76);
  }
  EXPECT_EQ(main.File1->path(), source());
  EXPECT_EQ(main.File1->listCount(), 1);
}

TEST_F(MainWindowTest, DeleteModeAsksFirstAndOnlyContinueStartsTheRun) {
  const QString archive = addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
  setArchiveMode(QStringLiteral("Delete"));
  Form1& main = win<Form1>();
  main.ExtractFilesClick();
  form8& caution = win<form8>();
  ASSERT_TRUE(caution.isVisible());
  // Left and width are those of the outer frames.
  const QRect mainFrame = main.frameGeometry();
  EXPECT_EQ(caution.frameGeometry().left(),
            static_cast<int>(std::lround(mainFrame.left() + 0.5 * mainFrame.width() -
                                         0.5 * caution.frameGeometry().width())));
  EXPECT_TRUE(QFile::exists(archive));

  caution.Cancel();
  EXPECT_FALSE(caution.isVisible());
  EXPECT_TRUE(QFile::exists(archive));
  // Escape is Cancel.
  main.ExtractFilesClick();
  ASSERT_TRUE(caution.isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(caution.Command1, &escape);
  EXPECT_FALSE(caution.isVisible());
  EXPECT_TRUE(QFile::exists(archive));

  main.ExtractFilesClick();
  caution.Continue();
  EXPECT_FALSE(QFile::exists(archive));
  EXPECT_TRUE(QFile::exists(game() + QStringLiteral("/Maps/DM-A.unr")));
}

TEST_F(MainWindowTest, WithoutASourceFolderNoRunStarts) {
  addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
  win<Form5>().Label2->clear();
  win<Form1>().ExtractFilesClick();
  setArchiveMode(QStringLiteral("Delete"));
  win<Form1>().ExtractFilesClick();
  win<form8>().Continue();
  EXPECT_EQ(desk->boxes(), (QStringList{"Please Select Folder Containing Zip Files",
                                        "Please Select Folder Containing Zip Files"}));
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

TEST_F(MainWindowTest, ADoubleClickOnATextFileRunsAndInstallsNothing) {
  writeFile(QDir(source()).filePath(QStringLiteral("notes.txt")), "x");
  Form1& main = win<Form1>();
  main.File1->refresh();
  main.File1->setListIndex(0);
  main.File1DblClick();
  EXPECT_TRUE(statisticsLines().contains(QStringLiteral("notes.txt is not a zip File")));
}

TEST_F(MainWindowTest, ADroppedArchiveIsInstalledWhateverIsSelected) {
  addArchive(QStringLiteral("listed.zip"), {entry("DM-Listed.unr")});
  win<Form1>().File1->setListIndex(0);
  const QString dropped = path(QStringLiteral("Pack-One.ZIP"));
  writeZip(dropped, {entry("DM-Dropped.unr")});
  drop(dropped);
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-Dropped.unr"});
  EXPECT_EQ(win<Form1>().File1->listIndex(), 0);
  EXPECT_TRUE(win<Form1>().Timer1->isActive());
}

TEST_F(MainWindowTest, ADropWhileARunShowsABoxIsIgnored) {
  addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
  setArchiveMode(QStringLiteral("Copy"));
  const QString late = path(QStringLiteral("late.zip"));
  writeZip(late, {entry("DM-Late.unr")});
  desk->whileBoxIsOpen = [&] { drop(late); };
  win<Form1>().ExtractFilesClick();
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-A.unr"});
}

// The desktop delivers a drag to the window, which hands it to the control under the pointer; that
// control hands it on to the window's drop intake. Returns the action reported to the source.
Qt::DropAction dropOnControl(QWidget& control, const QString& file) {
  QWindow* window = control.window()->windowHandle();
  const QPoint at = control.mapTo(control.window(), QPoint(5, 5));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(Qt::MoveAction);  // a file manager proposes a move
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

TEST_F(MainWindowTest, ADropOnAnyControlIsInstalledAndReportedAsACopy) {
  Form1& main = win<Form1>();
  QWidget* const controls[] = {main.Text6, main.Text12, main.File1, main.Label17, main.Frame1};
  for (QWidget* control : controls) {
    const QString name = control->metaObject()->className() + QString::number(control->y());
    const QString dropped = path(name + QStringLiteral(".zip"));
    writeZip(dropped, {entry((QStringLiteral("DM-") + name + QStringLiteral(".unr")).toUtf8().constData())});
    EXPECT_EQ(dropOnControl(*control, dropped), Qt::CopyAction) << name.toStdString();
    EXPECT_TRUE(QFile::exists(game() + QStringLiteral("/Maps/DM-") + name + QStringLiteral(".unr")))
        << name.toStdString();
    EXPECT_TRUE(QFile::exists(dropped)) << "a copy leaves the dropped file where it was";
    for (QLineEdit* box : main.typeBoxes()) EXPECT_FALSE(box->text().startsWith(QStringLiteral("file:")));
  }
}

TEST_F(MainWindowTest, EnterOnTheFileListInstallsTheSelectedFileAsADoubleClickDoes) {
  addArchive(QStringLiteral("b.zip"), {entry("DM-B.unr")});
  addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
  Form1& main = win<Form1>();
  main.File1->setListIndex(1);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(main.File1, &enter);
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-B.unr"});
}

// Tab walks the buttons in reading order: View History, Exit Program, Setup, Extract Files, then
// the readme button below them.
TEST_F(MainWindowTest, TabWalksTheButtonsFromTopLeftToBottomRight) {
  Form1& main = win<Form1>();
  QList<QWidget*> buttons;
  QWidget* at = main.Command1;
  for (int i = 0; i < 40 && buttons.size() < 5; ++i, at = at->nextInFocusChain())
    if (qobject_cast<QPushButton*>(at)) buttons << at;
  EXPECT_EQ(buttons,
            (QList<QWidget*>{main.Command1, main.Command6, main.Command2, main.Command12, main.Command3}));
}

// A dropped folder (or one given on the command line) starts a run that extracts nothing, even
// one named like an archive, and in Delete mode it stays. A FIFO is refused with the drop's
// message for a bad file, and never opened.
TEST_F(MainWindowTest, ADroppedFolderRunsAndExtractsNothingAFifoIsRefused) {
  setArchiveMode(QStringLiteral("Delete"));
  const QString folder = path(QStringLiteral("Maps.zip"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Maps")));
  writeZip(folder + QStringLiteral("/inner.zip"), {entry("DM-Inner.unr")});
  drop(folder);
  EXPECT_TRUE(desk->boxes().isEmpty());
  EXPECT_EQ(desk->only(QStringLiteral("wait:")), QStringList{"wait:500"});  // the pass ran to its end
  EXPECT_TRUE(filesBelow(game()).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inner.zip")));

  const QString fifo = path(QStringLiteral("feed.zip"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  desk->events.clear();
  drop(fifo);
  EXPECT_EQ(desk->boxes(), QStringList{QStringLiteral("invalid File  ") + fifo});
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

// Every way of closing ends the session once, with its lines.
struct ClosePath {
  const char* label;
  void (*close)();
};

void PrintTo(const ClosePath& c, std::ostream* out) { *out << c.label; }

const ClosePath kClosePaths[] = {
    {"main close box", [] { win<Form1>().close(); }},
    {"Exit Program", [] { win<Form1>().ExitProgramClick(); }},
    {"setup close box", [] { win<Form5>().close(); }},
    {"source window close box", [] { win<Form2>().close(); }},
    {"destination window close box", [] { win<Form4>().close(); }},
    {"archive window close box", [] { win<Form7>().close(); }},
    {"statistics close box", [] { win<Form3>().close(); }},
};

class ShutdownTest : public MainWindowTest, public ::testing::WithParamInterface<ClosePath> {};

TEST_P(ShutdownTest, WritesTheSessionEndLinesOnce) {
  SessionTotals unzipped;
  unzipped.filesUnzipped = 2;
  unzipped.archiveSteps = 2;
  win<Form3>().keepTotals(unzipped);
  SessionSettings::write(SettingsFile::ArchiveOptionWrite, QStringLiteral("Delete"));
  GetParam().close();
  win<Form1>().close();  // a second request changes nothing
  EXPECT_FALSE(win<Form1>().isVisible());
  EXPECT_EQ(logLines(),
            (QStringList{QStringLiteral("Then deleted from ") + source(), "Vorlund session over", ""}));
}

INSTANTIATE_TEST_SUITE_P(Paths, ShutdownTest, ::testing::ValuesIn(kClosePaths));

// Starts a Move run whose network folder stops answering once `silence` is called (it is called
// every 20 ms until it returns true), closes the window half a second after, and says how long after
// the close the program ended and what the source folder held then. `release` lets the waiting call return:
// at the end, and after 15 s, so that a window that never ends still lets the test end.
struct ClosedRun {
  qint64 endedAfter = -1;
  QStringList sourceAtTheEnd;
};
ClosedRun closeWhileTheRunWaits(const QString& source, const std::function<bool()>& silence,
                                const std::function<void()>& release) {
  ClosedRun closed;
  QElapsedTimer timer;  // from the close
  bool released = false;
  const auto releaseOnce = [&] {
    if (!std::exchange(released, true)) release();
  };
  RunStarter::setProcessEnd([&] {
    closed.endedAfter = timer.elapsed();
    closed.sourceAtTheEnd = QDir(source).entryList(QDir::Files);
    releaseOnce();
  });
  QTimer::singleShot(15000, releaseOnce);
  struct ResetEnd {
    ~ResetEnd() { RunStarter::setProcessEnd({}); }
  } resetEnd;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!silence()) return;
    watch.stop();
    QTimer::singleShot(500, [&timer] {
      timer.start();
      win<Form1>().close();
    });
  });
  watch.start(20);
  win<Form1>().Command12->click();
  return closed;
}

// Closing while the run waits in a call that does not return (here: its network folder held by an
// undo, as a silent share holds a write) ends the program within seconds, the session's end written,
// the archive left in the source folder.
TEST_F(MainWindowTest, AClosedWindowEndsWithinSecondsWhileTheRunWaitsOnANetworkFolder) {
  addArchive(QStringLiteral("pack.zip"), {entry("DM-Pack.unr")});
  ASSERT_TRUE(QDir().mkpath(net1() + "/Maps"));
  useNetworkFolders({net1()}, false);
  setArchiveMode(QStringLiteral("Move"));
  const int held = ::open(QFile::encodeName(net1()).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const ClosedRun closed = closeWhileTheRunWaits(
      source(), [] { return true; }, [held] { ::close(held); });
  ASSERT_GE(closed.endedAfter, 0);
  EXPECT_LT(closed.endedAfter, RunStarter::kCloseWithin + 2000);
  EXPECT_EQ(closed.sourceAtTheEnd, QStringList{"pack.zip"});
  EXPECT_TRUE(logLines().contains(QStringLiteral("Vorlund session over")))
      << logLines().join('\n').toStdString();
}

// The same on a real share: an sshfs folder whose server stops answering once the run has begun
// writing there. The window ends within seconds, and no archive left the source folder.
TEST_F(MainWindowTest, AClosedWindowEndsWithinSecondsWhenAnSshfsServerStopsAnswering) {
  QString whyNot;
  const std::unique_ptr<SshShare> share =
      SshShare::start(path(QStringLiteral("ssh")), path(QStringLiteral("server/ut")), net1(), &whyNot);
  if (!share) GTEST_SKIP() << "no share to test on: " << whyNot.toStdString();
  ASSERT_TRUE(QDir().mkpath(share->served() + "/Maps"));
  QByteArray map(8 << 20, 'm');
  for (int i = 0; i < map.size(); i += 4096) map[i] = static_cast<char>(i / 4096);
  addArchive(QStringLiteral("pack.zip"), {{"DM-Pack.unr", map}});
  useNetworkFolders({net1()}, true);
  setArchiveMode(QStringLiteral("Move"));
  const ClosedRun closed = closeWhileTheRunWaits(
      source(),
      [&share] {
        if (QDir(share->served() + "/Maps").isEmpty(QDir::Files | QDir::Hidden)) return false;
        share->silenceServer();
        return true;
      },
      [&share] { share->dropConnection(); });
  ASSERT_GE(closed.endedAfter, 0);
  EXPECT_LT(closed.endedAfter, 5000);
  EXPECT_EQ(closed.sourceAtTheEnd, QStringList{"pack.zip"});
  EXPECT_TRUE(logLines().contains(QStringLiteral("Vorlund session over")))
      << logLines().join('\n').toStdString();
  EXPECT_FALSE(logLines().join('\n').contains(QStringLiteral("Then moved")))
      << logLines().join('\n').toStdString();
}

}  // namespace
