#pragma once

#include <QStringList>

namespace Module1 {
// Reads the settings into the session and the windows, points the file list at the source
// folder, places the statistics window, loads the network list and starts the history log.
void InitializeSession();
}  // namespace Module1

namespace StartUp {
// The start sequence: splash for three seconds, the main window, then InitializeSession.
// `paths` (from the command line) are installed like a drop once start-up has finished.
void run(const QStringList& paths);
}  // namespace StartUp

namespace Shutdown {
// Ends the session when the main window closes: the session-end lines, the private readme folder,
// then the event loop. Runs once however many windows ask for it.
void run();
// Lets the next `run` act again: a new session in the same process (tests start many).
void rearm();
}  // namespace Shutdown
