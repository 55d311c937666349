#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <functional>

// "UT_history.log" in the process's working folder: opened for appending by each writer,
// lines ended by CR LF, closed again at once.
namespace HistoryLog {

// The full path of the log the program writes.
QString logFilePath();

// Where the date and time of the session-start line come from (tests put in a fixed clock).
void setClock(std::function<QDateTime()> clock);

// The date as the short date format renders it and the time as the long time format renders
// it, without a time zone name: "3/14/02" and "9:41:03 PM" under US settings.
QString formatDate(const QDate& date);
QString formatTime(const QTime& time);

// The two session-start lines. Raises a NumberedError when the log cannot be written.
void writeSessionStart();
// The three pass-summary lines. A failure is reported once a session and never stops the run.
void writePassSummary(int16_t count, const QString& source, const QString& destination);
// The session-end lines; re-reads the archive mode when something was unzipped. Failures are ignored.
void writeSessionEnd();

// Appends lines during a run: the first failure of the session shows one message, later ones
// are silent. Returns whether the lines were written.
bool appendDuringRun(const QStringList& lines);
// Forgets that a failure was already reported (a new session).
void resetFailureNotice();

}  // namespace HistoryLog

namespace Module1 {
// Computes `LogName` for `CurrentArchive` and appends it to the log.
void WriteLogName();
// The archive's name as the log shows it: its path below the source folder, its file name for an
// archive of a destination's Temp folder, otherwise the full path.
QString LogNameFor(const QString& archive, const QString& sourceFolder, const QString& destinationFolder);
}  // namespace Module1
