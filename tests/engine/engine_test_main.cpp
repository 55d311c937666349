#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <cstdio>

#include "support/test_namespace.h"

// The engine's tests need no display: a core application, as the headless installer has.
int main(int argc, char** argv) {
  // Before any thread: the tests' mounts stay in a namespace of the test's own.
  const QString outside = enterTestNamespace();
  if (!outside.isEmpty())
    std::fprintf(stderr, "tests that mount run only as root here: %s\n", qPrintable(outside));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
