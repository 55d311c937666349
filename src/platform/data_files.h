#pragma once

#include <QString>

// The program's own read-only files: wave cues and pictures. They lie beside the program in a
// build tree or a portable copy, and in ../share/vorlund/ below a system install's prefix.
namespace DataFiles {

// The path of `name` for a program that lives in `programFolder`: beside it when it is there,
// else in `programFolder`/../share/vorlund; the path beside the program when neither has it.
QString locate(const QString& programFolder, const QString& name);

// The same for the running program.
QString locate(const QString& name);

}  // namespace DataFiles
