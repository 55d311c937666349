#include "report/history_log.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <utility>

#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/numbered_error.h"
#include "platform/desktop_services.h"
#include "platform/file_list_box.h"
#include "platform/window_registry.h"
#include "settings/settings_file.h"
#include "settings/setup_window.h"

namespace HistoryLog {
namespace {
std::function<QDateTime()>& clock() {
  static std::function<QDateTime()> current = [] { return QDateTime::currentDateTime(); };
  return current;
}

bool& failureReported() {
  static bool reported = false;
  return reported;
}

// Appends the lines; raises a NumberedError naming the log and the cause on failure.
void append(const QStringList& lines) {
  QFile log(logFilePath());
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1: %2").arg(log.fileName(), log.errorString()));
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toLocal8Bit() + "\r\n";
  if (log.write(bytes) != bytes.size() || !log.flush())
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1: %2").arg(log.fileName(), log.errorString()));
}

QString sourceLabel() { return win<Form5>().Label2->text(); }
}  // namespace

QString logFilePath() { return QDir::current().absoluteFilePath(QStringLiteral("UT_history.log")); }

void setClock(std::function<QDateTime()> newClock) { clock() = std::move(newClock); }

QString formatDate(const QDate& date) { return QLocale().toString(date, QLocale::ShortFormat); }

QString formatTime(const QTime& time) {
  // The long format names the time zone ("t"); the log line carries none.
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
  return QLocale().toString(time, format.trimmed());
}

void writeSessionStart() {
  const QDateTime now = clock()();
  append({QStringLiteral("Vorlund Session Started on ") + formatDate(now.date()) + QStringLiteral(" at ") +
              formatTime(now.time()),
          QStringLiteral(" ")});
}

void writePassSummary(int16_t count, const QString& source, const QString& destination) {
  appendDuringRun({QStringLiteral(" "),
                   QString::number(count) + QStringLiteral(" Files were installed from ") + source +
                       QStringLiteral(" To ") + destination,
                   QStringLiteral(" ")});
}

void writeSessionEnd() {
  QStringList lines;
  if (SessionState.FilesUnzipped != 0) {
    SessionState.ArchiveMode = SettingsFile::read(SettingsFile::ArchiveOptionAtShutdown);
    const QString source = sourceLabel();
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
  lines << QStringLiteral("Vorlund session over") << QString();
  try {
    append(lines);
  } catch (const NumberedError&) {
    // The process ends either way; there is nobody left to tell.
  }
}

bool appendDuringRun(const QStringList& lines) {
  try {
    append(lines);
    return true;
  } catch (const NumberedError& error) {
    if (!failureReported()) {
      failureReported() = true;
      showMessage(QStringLiteral("The history log could not be written: ") + error.description());
    }
    return false;
  }
}

void resetFailureNotice() { failureReported() = false; }

}  // namespace HistoryLog

namespace Module1 {

QString LogNameFor(const QString& archive, const QString& sourceFolder, const QString& destinationFolder) {
  const auto below = [&archive](const QString& folder) -> QString {
    if (folder.isEmpty()) return {};
    const QString prefix = withTrailingSlash(folder);
    return archive.startsWith(prefix) && archive.size() > prefix.size() ? archive.mid(prefix.size())
                                                                        : QString();
  };
  if (!destinationFolder.isEmpty() && !below(destinationFolder + QStringLiteral("/Temp")).isEmpty())
    return QFileInfo(archive).fileName();
  const QString relative = below(sourceFolder);
  return relative.isEmpty() ? archive : relative;
}

void WriteLogName() {
  SessionState.LogName =
      LogNameFor(SessionState.CurrentArchive, win<Form5>().Label2->text(), SessionState.DestinationFolder);
  HistoryLog::appendDuringRun({SessionState.LogName});
}

}  // namespace Module1
