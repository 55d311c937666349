/*
 * Starts the desktop program. It sets process memory and time-zone behaviour before Qt exists,
 * names the application and its icon, and turns the non-option arguments into absolute paths for
 * the start sequence. It then runs the event loop and destroys the registered windows once the
 * loop ends.
 */
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "app/main_window_actions.h"
#include "app/startup.h"
#include "engine/files/process_memory.h"
#include "engine/log/time_zone.h"
#include "platform/data_files.h"
#include "platform/window_registry.h"

int main(int argc, char* argv[]) {
  ProcessMemory::keepFreedBuffers();
  readTimeZoneOnce();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vorlund"));
  QApplication::setWindowIcon(QIcon(DataFiles::locate(QStringLiteral("vorlund.png"))));
  // Hiding the splash or a dialog must not end the program; only an explicit quit of the loop
  // does.
  QApplication::setQuitOnLastWindowClosed(false);

  QStringList paths;
  for (const QString& argument : app.arguments().mid(1))
    if (!argument.startsWith(QLatin1Char('-'))) paths.append(QFileInfo(argument).absoluteFilePath());

  MainWindowActions::answerEveryMainWindow();
  StartUp::run(paths);
  const int result = QApplication::exec();
  WindowRegistry::destroyAll();
  return result;
}
