/*
 * Writes the program's history log and builds its lines: session start, pass summaries and session
 * end. The clock is a replaceable function so that tests can fix the start time. Each append opens
 * the log for appending, writes every line as one buffer and flushes it. appendDuringRun turns
 * write failures into at most one report per session, until resetFailureNotice() clears the flag.
 */
#include "engine/log/history_log.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTime>
#include <utility>

#include "engine/files/folder_listing.h"
#include "engine/numbered_error.h"

namespace HistoryLog {
namespace {
std::function<QDateTime()>& clock() {
  // The default is the local present time; setClock() replaces it for the whole process.
  static std::function<QDateTime()> current = [] { return QDateTime::currentDateTime(); };
  return current;
}

// Whether this session already told the user that the log cannot be written.
bool& failureReported() {
  static bool reported = false;
  return reported;
}
}  // namespace

QString logFilePath() { return QDir::current().absoluteFilePath(QStringLiteral("UT_history.log")); }

void setClock(std::function<QDateTime()> newClock) { clock() = std::move(newClock); }

QDateTime now() { return clock()(); }

QString formatDate(const QDate& date) { return QLocale().toString(date, QLocale::ShortFormat); }

QString formatTime(const QTime& time) {
  // The long format names the time zone ("t"); the log line carries none.
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  // Drops each run of "t" with the whitespace before it, so "HH:mm:ss t" becomes "HH:mm:ss".
  format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
  return QLocale().toString(time, format.trimmed());
}

void append(const QStringList& lines) {
  QFile log(logFilePath());
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1: %2").arg(log.fileName(), log.errorString()));
  QByteArray bytes;
  // Each line is encoded by toLocal8Bit and ended by CR LF, so an empty line is written as a bare
  // CR LF.
  for (const QString& line : lines) bytes += line.toLocal8Bit() + "\r\n";
  // A short write and a failed flush both raise the same PathFileAccess error.
  if (log.write(bytes) != bytes.size() || !log.flush())
    throw NumberedError(ErrorNumber::PathFileAccess,
                        QStringLiteral("%1: %2").arg(log.fileName(), log.errorString()));
}

QStringList sessionStartLines() {
  const QDateTime time = now();
  return {QStringLiteral("Vorlund Session Started on ") + formatDate(time.date()) + QStringLiteral(" at ") +
              formatTime(time.time()),
          QStringLiteral(" ")};
}

QStringList sessionEndLines(bool anythingUnzipped, ArchiveMode mode, const QString& archiveFolder,
                            const QString& source, bool anyArchiveStep) {
  QStringList lines;
  // With nothing unzipped there is only that notice; otherwise DoNothing always gets its line and
  // the other modes only when anyArchiveStep is set.
  if (!anythingUnzipped) {
    lines << QStringLiteral("No Files were unzipped ");
  } else if (anyArchiveStep || mode == ArchiveMode::DoNothing) {
    // A step named only when some archive had it: a session cut short may have moved none.
    switch (mode) {
      case ArchiveMode::Move:
        lines << QStringLiteral("Then moved to ") + archiveFolder;
        break;
      case ArchiveMode::Delete:
        lines << QStringLiteral("Then deleted from ") + source;
        break;
      case ArchiveMode::Copy:
        lines << QStringLiteral("Then Copied From ") + source + QStringLiteral(" to ") + archiveFolder;
        break;
      case ArchiveMode::DoNothing:
        lines << QStringLiteral("Then left in source folder ") + source;
        break;
      // An unknown mode adds no line, leaving only the closing lines.
      case ArchiveMode::Unknown:
        break;
    }
  }
  lines << QStringLiteral("Vorlund session over") << QString();
  return lines;
}

QStringList passSummaryLines(int16_t count, const QString& source, const QString& destination) {
  return {QStringLiteral(" "),
          QString::number(count) + QStringLiteral(" Files were installed from ") + source +
              QStringLiteral(" To ") + destination,
          QStringLiteral(" ")};
}

bool appendDuringRun(const QStringList& lines, const std::function<void(const QString&)>& report) {
  try {
    append(lines);
    return true;
  } catch (const NumberedError& error) {
    if (!failureReported()) {
      // The flag is set before report() is called, so every later failure of the session stays
      // silent.
      failureReported() = true;
      report(QStringLiteral("The history log could not be written: ") + error.description());
    }
    return false;
  }
}

void resetFailureNotice() { failureReported() = false; }

QString logNameFor(const QString& archive, const QString& sourceFolder, const QString& destinationFolder) {
  // The archive's path relative to `folder`: empty when the folder is empty, the archive is not
  // below it, or nothing follows the prefix.
  const auto below = [&archive](const QString& folder) -> QString {
    if (folder.isEmpty()) return {};
    const QString prefix = withTrailingSlash(folder);
    return archive.startsWith(prefix) && archive.size() > prefix.size() ? archive.mid(prefix.size())
                                                                        : QString();
  };
  // The destination's Temp folder is checked before the source, e.g. destination "/game" and
  // archive "/game/Temp/x/a.zip" give "a.zip".
  if (!destinationFolder.isEmpty() && !below(destinationFolder + QStringLiteral("/Temp")).isEmpty())
    return QFileInfo(archive).fileName();
  const QString relative = below(sourceFolder);
  // An archive below neither folder keeps its full path.
  return relative.isEmpty() ? archive : relative;
}

}  // namespace HistoryLog
