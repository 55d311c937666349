#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

// The engine's tests need no display: a core application, as the headless installer has.
int main(int argc, char** argv) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
