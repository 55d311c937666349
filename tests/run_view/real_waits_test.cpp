// The real waits, once: the worker's real pause during an archive step and the start-up's
// event-loop wait, with the real desktop in place of the recording one. The window answers while
// the run pauses; the event-loop wait keeps timers going and holds the user's input back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>

#include "main_window/main_window.h"
#include "platform/data_files.h"
#include "platform/desktop_services.h"
#include "platform/real_desktop.h"
#include "platform/wave_player.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
#include "support/session_fixture.h"

namespace {

using RealWaitsTest = SessionFixture;

// A Delete run pauses twice for half a second on its own thread: meanwhile "View History" is
// clicked and answered, while the run is still going.
TEST_F(RealWaitsTest, TheWindowAnswersWhileTheRunPausesForReal) {
  addArchive(QStringLiteral("p.zip"), {entry("DM-P.unr")});
  setArchiveMode(QStringLiteral("Delete"));
  setDesktop(std::make_unique<RealDesktop>());  // no box comes in this run
  desk = nullptr;
  Form1& main = win<Form1>();
  main.show();
  bool answeredDuringTheRun = false;
  QTimer click;
  click.setSingleShot(true);
  QObject::connect(&click, &QTimer::timeout, [&] {
    main.ViewHistoryClick();
    answeredDuringTheRun = InstallModule::RunInProgress() && win<Form3>().isVisible();
  });
  click.start(100);  // the run's pauses take a second in all
  QElapsedTimer took;
  took.start();
  InstallModule::RunExtraction();
  EXPECT_GE(took.elapsed(), 1000) << "the pauses were not made";
  EXPECT_TRUE(answeredDuringTheRun);
  EXPECT_EQ(filesBelow(game()), QStringList{"Maps/DM-P.unr"});
}

// The start-up's wait goes on handling the window's own events (timers, painting) for its whole
// length, and returns after it.
TEST_F(RealWaitsTest, TheEventLoopWaitKeepsTheWindowGoing) {
  RealDesktop real;
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QElapsedTimer took;
  took.start();
  real.waitWhileWindowsPaint(300);
  tick.stop();
  EXPECT_GE(took.elapsed(), 300);
  EXPECT_GE(ticks, 3);
}

// A cue the window itself waits for (the start-up chime) plays on a thread of its own: the
// window's timers and painting go on until it has ended.
TEST_F(RealWaitsTest, ACueTheWindowWaitsForKeepsTheWindowGoing) {
  RealDesktop real;
  const int started = WavePlayer::instance().soundsStarted();
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  real.playWave(DataFiles::locate(QStringLiteral("BigSelect.wav")), 0);
  tick.stop();
  if (WavePlayer::instance().soundsStarted() == started)
    GTEST_SKIP() << "no audio device, not even SDL's dummy";
  EXPECT_GE(ticks, 3);
}

}  // namespace
