#pragma once

#include <QString>

class QDialog;

// The program's own view of a text file: a read-only window of its own, for when the desktop has
// no program for the file that can be started here (one that needs a terminal, and no terminal).
namespace TextView {

// The most of a file the view reads: a log can grow without end, its newest lines are at the end.
inline constexpr qint64 kMostBytes = 8 * 1024 * 1024;

// Opens a view of `file` (titled with its name) and returns it; it closes and frees itself.
QDialog* show(const QString& file);

// The text of `file` as the view shows it: UTF-8 where the bytes are UTF-8, Latin-1 otherwise;
// only the last kMostBytes of a larger file (from its first whole character).
QString readText(const QString& file);

}  // namespace TextView
