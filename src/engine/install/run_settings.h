#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>

#include "engine/settings/archive_mode.h"

// The session's counters, carried from run to run. Each stops at 32767 rather than wrapping.
struct SessionTotals {
  int16_t filesUnzipped = 0;
  int16_t maps = 0;
  int16_t textures = 0;
  int16_t music = 0;
  int16_t sounds = 0;
  int16_t system = 0;
  int16_t umod = 0;
  int16_t voice = 0;
  int16_t nonZip = 0;
  int16_t archiveSteps = 0;  // source archives moved, deleted or copied by their archive step
};

// Raises a counter by one; a counter at 32767 stays there.
void raiseCounter(int16_t& counter);

// What a run needs, taken once when it starts: nothing is read from a window while it runs.
struct RunSettings {
  // How the run was started: every file of the source list, one chosen file, or a dropped file.
  enum class Start { Batch, SingleFile, Drop };
  Start start = Start::Batch;
  QString listFolder;    // the folder whose files the run visits
  QString chosenFile;    // SingleFile: the chosen name in listFolder; Drop: the dropped path
  QString sourceFolder;  // the source folder as stored (the Delete step names it)
  QString shownSource;   // the source folder as shown in setup (log names, pass summary)
  bool installLocal = false;
  bool installNetwork = false;
  QString localFolder;
  QStringList networkFolders;
  // A web server's folder of .uz files for the game's clients: every package the run installs gets
  // its copy there (none when empty).
  QString redirectFolder;
  ArchiveMode mode = ArchiveMode::Unknown;
  QString archiveFolder;
  bool viewText = false;
  bool installUmods = false;
  // Let an archive replace an Unreal package by one of another GUID (another version): off, the
  // archive is kept instead, since players and servers holding the old one could no longer meet.
  bool allowPackageVersionChange = false;
  // An archive a game folder already lists, with every file as it left them, is installed there
  // again all the same (otherwise it is "already installed" and nothing is written).
  bool reinstall = false;
  // Read the packages an archive installs for what they need and which version they are.
  bool checkPackages = true;
  // Write the ServerPackages= lines a server's clients need for the code packages the run installs
  // there into the ini the game reads (journaled, listed with the add-on); off, they are only said.
  bool writeServerPackages = false;
  // Decide everything, write nothing: no game file, no archive step, no log line.
  bool dryRun = false;
  // Record what each archive installs in its game folders' lists of add-ons. Off only for the
  // benchmark, which prints what keeping the lists costs.
  bool listAddons = true;
  // How long a network folder may leave a call unanswered before the status line says so, and
  // before the run gives it up (the "Network Timeout" setting, in seconds).
  std::chrono::milliseconds networkWarnAfter{15000};
  std::chrono::milliseconds networkTimeout{60000};
  // The OpenSSH client that reaches ssh:// network folders (the admin's own; a wrapper of it that
  // adds options, as $VORLUND_SSH may name).
  QString sshProgram = QStringLiteral("ssh");
};

// The network timeout a stored "Network Timeout" (seconds) asks for; the default for anything else.
std::chrono::milliseconds networkTimeoutFrom(const QString& stored);

class INITool;
// The settings a run takes from the settings file, for a run that no window starts.
RunSettings runSettingsFromFile(const INITool& store);
