#pragma once

#include <QString>

// vorlund-install's look at this machine: the game folders it holds, and the settings file in use.
namespace SetupCommands {

// --find-games: each game folder found, with where word of it came from. Returns the exit status.
int findGames(bool tsv);
// --show-settings: the settings file in use and why. Returns the exit status.
int showSettings(const QString& givenFile);

}  // namespace SetupCommands
