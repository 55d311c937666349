#pragma once

#include <QString>

// What happens to a source archive once every destination received it. The settings file holds
// the mode as text; it is parsed once, exactly (letter case counts), where a run or a window
// needs to act on it.
enum class ArchiveMode { Unknown, Move, Delete, Copy, DoNothing };

// "Move", "Delete", "Copy" or "Do Nothing"; anything else is Unknown.
ArchiveMode parseArchiveMode(const QString& stored);
// The stored text of a mode; empty for Unknown.
QString archiveModeText(ArchiveMode mode);
