#pragma once

#include "cli/command_line.h"

// vorlund-install's run: the archives of the paths into the destinations of the settings file, as
// the window installs them, with the session written to the history log.
namespace InstallCommand {

// Returns the exit status.
int run(const CommandLine::Arguments& arguments);

}  // namespace InstallCommand
