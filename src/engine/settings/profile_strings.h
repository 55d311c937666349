#pragma once

#include <QHash>
#include <QString>

// Reading and writing one value of an INI file, the way the program's settings store expects:
// section and key names match without regard to letter case or blanks at either end; values
// are read trimmed and cut to one less than the buffer; a write replaces the file atomically.
namespace ProfileStrings {

// Puts the value of `key` in `section` into `value`, trimmed and cut to bufferLength - 1
// characters, and returns its length. A missing file, section or key, or an empty value,
// gives 0 and empty text. Never creates the file.
int read(const QString& section, const QString& key, QString& value, int bufferLength, const QString& file);

// Every key of `section` with its value, read as read() reads each (trimmed, cut to
// bufferLength - 1 characters; empty values left out), from one reading of the file. Keys are
// given trimmed and case-folded, as names match.
QHash<QString, QString> readSection(const QString& section, int bufferLength, const QString& file);

// Stores `value` under `key` in `section`, creating the file, section and key as needed and
// replacing the value in place. Refuses names and values that hold a line break. The file is
// rewritten through a temporary file and a rename, so a failure leaves the old file as it was.
// Returns false on any failure.
bool write(const QString& section, const QString& key, const QString& value, const QString& file);

}  // namespace ProfileStrings
