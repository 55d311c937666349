/*
 * Writes the session-start and session-end lines of the history log, the end lines depending on
 * whether files were unzipped and on the archive mode.
 */
#include "report/history_log.h"

#include <QString>
#include <QStringList>

#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/numbered_error.h"
#include "platform/window_registry.h"
#include "settings/settings_file.h"
#include "settings/setup_window.h"

namespace HistoryLog {

void writeSessionStart() { append(sessionStartLines()); }

void writeSessionEnd() {
  QStringList lines;
  if (SessionState.FilesUnzipped != 0) {
    // The mode is read afresh from the settings and stored back into SessionState before it is
    // parsed.
    SessionState.ArchiveMode = SettingsFile::read(SettingsFile::ArchiveOptionAtShutdown);
    // win<Form5>() creates the hidden window if no routine has touched it yet; its Label2 text is
    // taken as the source folder.
    const QString source = win<Form5>().Label2->text();
    switch (parseArchiveMode(SessionState.ArchiveMode)) {
      case ArchiveMode::Move:
        lines << QStringLiteral("Then moved to ") + SessionState.ArchiveFolder;
        break;
      case ArchiveMode::Delete:
        lines << QStringLiteral("Then deleted from ") + source;
        break;
      case ArchiveMode::Copy:
        lines << QStringLiteral("Then Copied From ") + source + QStringLiteral(" to ") +
                     SessionState.ArchiveFolder;
        break;
      case ArchiveMode::DoNothing:
        lines << QStringLiteral("Then left in source folder ") + source;
        break;
      case ArchiveMode::Unknown:
        break;
    }
  } else {
    lines << QStringLiteral("No Files were unzipped ");
  }
  // The empty string ends the session's entry with a blank line.
  lines << QStringLiteral("Vorlund session over") << QString();
  try {
    append(lines);
  } catch (const NumberedError&) {
    // The process ends either way; there is nobody left to tell.
  }
}

}  // namespace HistoryLog
