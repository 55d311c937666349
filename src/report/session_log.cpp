#include "report/session_log.h"

#include <QString>
#include <QStringList>

#include "engine/numbered_error.h"
#include "engine/settings/archive_mode.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/setup_window.h"

namespace SessionLog {

void writeSessionStart() { HistoryLog::append(HistoryLog::sessionStartLines()); }

void writeSessionEnd() {
  // No statistics window: no run, so nothing was unzipped.
  const bool anythingUnzipped = isLoaded<Form3>() && win<Form3>().totals().filesUnzipped != 0;
  // The archive mode is read again only when something was unzipped.
  if (anythingUnzipped)
    SessionState.ArchiveMode = SessionSettings::read(SettingsFile::ArchiveOptionAtShutdown);
  try {
    HistoryLog::append(HistoryLog::sessionEndLines(
        anythingUnzipped, parseArchiveMode(SessionState.ArchiveMode), SessionState.ArchiveFolder,
        win<Form5>().Label2->text(), isLoaded<Form3>() && win<Form3>().totals().archiveSteps != 0));
  } catch (const NumberedError&) {
    // The process ends either way; there is nobody left to tell.
  }
}

}  // namespace SessionLog
