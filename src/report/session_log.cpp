#include "report/session_log.h"

#include <QString>
#include <QStringList>

#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/numbered_error.h"
#include "platform/window_registry.h"
#include "settings/session_settings.h"
#include "settings/setup_window.h"

namespace HistoryLog {

void writeSessionStart() { append(sessionStartLines()); }

void writeSessionEnd() {
  const bool anythingUnzipped = SessionState.FilesUnzipped != 0;
  // The archive mode is read again only when something was unzipped.
  if (anythingUnzipped) SessionState.ArchiveMode = SettingsFile::read(SettingsFile::ArchiveOptionAtShutdown);
  try {
    append(sessionEndLines(anythingUnzipped, parseArchiveMode(SessionState.ArchiveMode),
                           SessionState.ArchiveFolder, win<Form5>().Label2->text()));
  } catch (const NumberedError&) {
    // The process ends either way; there is nobody left to tell.
  }
}

}  // namespace HistoryLog
