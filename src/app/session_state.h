#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class INITool;

namespace DeclareGlobalVariableMod {

// Every value that more than one window or routine needs. Flags hold -1 (true) or 0 (false);
// counters are 16-bit and start at 0.
struct SessionStateRecord {
  std::shared_ptr<INITool> Settings;
  QString UmodFile;
  QString UmodFolder;
  QString ArchiveFolder;
  QString SourceFolder;
  QString DestinationFolder;
  QString ArchiveMode;
  QString CurrentArchive;
  QString NetworkFolder;
  QString LogName;
  int16_t FilesUnzipped = 0;
  int16_t MapsCount = 0;
  int16_t MusicCount = 0;
  int16_t TexturesCount = 0;
  int16_t SoundsCount = 0;
  int16_t SystemCount = 0;
  int16_t UmodCount = 0;
  int16_t VoiceCount = 0;
  int16_t LastPass = 0;
  int16_t SoundsEnabled = 0;
  int16_t DropMode = 0;
  int16_t ViewText = 0;
  int16_t SingleFileMode = 0;
  int16_t InstallUmods = 0;
  int16_t NestedFound = 0;
  int16_t OldWindowProc = 0;  // the drop hook is a Qt event handler here; kept for the record's shape
  QString CurrentFolder;
  int16_t FileIndex = 0;
  int16_t FileCount = 0;
  QString CurrentName;
  int16_t NonZipCount = 0;
};

constexpr int16_t True = -1;
constexpr int16_t False = 0;

// Raises a counter by one; a counter at 32767 stays there instead of wrapping negative.
void Raise(int16_t& counter);

// -1 for true, 0 for false.
constexpr int16_t Flag(bool value) { return value ? True : False; }

}  // namespace DeclareGlobalVariableMod

// The one record for the life of the process.
extern DeclareGlobalVariableMod::SessionStateRecord SessionState;
