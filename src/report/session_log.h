#pragma once

#include <QString>

#include "engine/log/history_log.h"

// The session's own lines of the history log; the engine writes the lines of each run.
namespace SessionLog {

// The two session-start lines. Raises a NumberedError when the log cannot be written.
void writeSessionStart();
// The session-end lines; re-reads the archive mode when something was unzipped. Failures are ignored.
void writeSessionEnd();

}  // namespace SessionLog
