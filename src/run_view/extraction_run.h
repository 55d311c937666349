#pragma once

#include "run_view/run_presenter.h"

namespace InstallModule {

// A run started from the windows: the engine's install run over the settings in force, shown in
// the windows. The run works on a thread of its own while the windows keep answering; this
// returns when it has ended. An error that leaves the run is shown as "error ? " + number or,
// for a dropped file, passed on to drop intake; the run's end steps happen either way.
void RunExtraction(const RunRequest& request = {});

// Whether a run is under way.
bool RunInProgress();
// Ends the run under way at the next archive boundary (the program is closing).
void StopAtNextArchive();

}  // namespace InstallModule
