#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class INITool;

namespace DeclareGlobalVariableMod {

// What the windows show and use from the settings in force, for the whole session: the settings
// store, the folders and the options. A run takes what it needs from here when it starts (as its
// settings) and changes nothing here; the windows keep what a run shows them. Flags hold -1 (true)
// or 0 (false).
struct SessionStateRecord {
  std::shared_ptr<INITool> Settings;
  QString ArchiveFolder;
  QString SourceFolder;
  QString DestinationFolder;
  QString ArchiveMode;  // as the settings file and the main window spell it
  int16_t SoundsEnabled = 0;
  int16_t ViewText = 0;
  int16_t InstallUmods = 0;
};

constexpr int16_t True = -1;
constexpr int16_t False = 0;

// -1 for true, 0 for false.
constexpr int16_t Flag(bool value) { return value ? True : False; }

}  // namespace DeclareGlobalVariableMod

// The one record for the life of the process.
extern DeclareGlobalVariableMod::SessionStateRecord SessionState;
