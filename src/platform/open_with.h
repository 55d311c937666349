#pragma once

#include <QString>

// Result codes of a request to open a file with the desktop's program for it.
namespace OpenResult {
constexpr int Started = 33;  // anything from 32 up means success
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int NoAssociation = 31;
// The desktop's program for the file runs in a terminal, and the desktop has no terminal program.
constexpr int NeedsTerminal = 30;
constexpr int OtherFailure = 1;  // maps to no message text of its own
}  // namespace OpenResult

// Opens `file` with the program the desktop associates with its type, through xdg-open
// started with an argument vector (never a shell), in `folder`, without waiting for the viewer.
// A relative file name is taken relative to `folder`. A program that runs in a terminal (such as
// vim) is started in the desktop's terminal, x-terminal-emulator; without one the result is
// NeedsTerminal. Blocks while the desktop's helper programs answer: seconds on some desktops.
int openWithDesktop(const QString& file, const QString& folder);
// The path a request opens: `file` itself when absolute, otherwise `file` in `folder`.
QString pathToOpen(const QString& file, const QString& folder);
