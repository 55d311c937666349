#pragma once

#include <QString>

#include "cli/command_line.h"

// vorlund-install's run: the archives of the paths into the destinations of the settings file, as
// the window installs them, with the session written to the history log.
namespace InstallCommand {

// Returns the exit status.
int run(const CommandLine::Arguments& arguments);
// The OpenSSH client that reaches ssh:// folders: $VORLUND_SSH when set (a wrapper that adds
// options, as rsync's RSYNC_RSH and git's GIT_SSH are), else ssh.
QString sshProgram();

}  // namespace InstallCommand
