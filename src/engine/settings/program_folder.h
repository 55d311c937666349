#pragma once

#include <QString>

// The program's own folder, where the settings file and the wave files lie.
namespace ProgramFolder {
QString path();
// Puts the program's folder elsewhere (tests keep their settings in a temporary folder).
void setPath(const QString& folder);
}  // namespace ProgramFolder
