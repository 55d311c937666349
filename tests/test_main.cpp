#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QString>
#include <cstdio>

#include "app/main_window_actions.h"
#include "support/test_namespace.h"

int main(int argc, char** argv) {
  // Tests never need a display or a sound card (an offscreen screen of a given size may be asked for).
  if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", qgetenv("SDL_AUDIODRIVER").isEmpty() ? "dummy" : qgetenv("SDL_AUDIODRIVER"));
  // Before any thread: the tests' mounts stay in a namespace of the test's own.
  const QString outside = enterTestNamespace();
  if (!outside.isEmpty())
    std::fprintf(stderr, "tests that mount run only as root here: %s\n", qPrintable(outside));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  // The main window's signals are answered as in the program, in every test that makes one.
  MainWindowActions::answerEveryMainWindow();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
