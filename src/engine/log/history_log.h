#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <functional>

#include "engine/settings/archive_mode.h"

// "UT_history.log" in the process's working folder: opened for appending by each writer,
// lines ended by CR LF, closed again at once.
namespace HistoryLog {

// The full path of the log the program writes.
QString logFilePath();

// Where the date and time of the session-start line come from (tests put in a fixed clock).
void setClock(std::function<QDateTime()> clock);
QDateTime now();

// The date as the short date format renders it and the time as the long time format renders
// it, without a time zone name: "3/14/02" and "9:41:03 PM" under US settings.
QString formatDate(const QDate& date);
QString formatTime(const QTime& time);

// Appends the lines; raises a NumberedError naming the log and the cause on failure.
void append(const QStringList& lines);

// The two session-start lines, for the clock's present time.
QStringList sessionStartLines();
// The session-end lines: what became of the archives when anything was unzipped (by the mode
// read at that moment; a move, delete or copy only when `anyArchiveStep` says some archive had
// it), then the closing line and an empty one.
QStringList sessionEndLines(bool anythingUnzipped, ArchiveMode mode, const QString& archiveFolder,
                            const QString& source, bool anyArchiveStep = true);
// The three pass-summary lines.
QStringList passSummaryLines(int16_t count, const QString& source, const QString& destination);

// Appends lines during a run: the first failure of the session is passed to `report` as the text
// to show; later ones are silent. Returns whether the lines were written.
bool appendDuringRun(const QStringList& lines, const std::function<void(const QString&)>& report);
// Forgets that a failure was already reported (a new session).
void resetFailureNotice();

// The archive's name as the log shows it: its path below the source folder, its file name for an
// archive of a destination's Temp folder, otherwise the full path.
QString logNameFor(const QString& archive, const QString& sourceFolder, const QString& destinationFolder);

}  // namespace HistoryLog
