#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "engine/install/install_run.h"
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
// What the run under way has done so far (its totals, its archive folder), read safely even while
// its thread waits in a call to a silent share; none when no run is under way.
std::optional<InstallRun::Progress> RunProgressSoFar();
// Who is told, on the window thread, that a run gave a silent network folder up (the run itself
// cannot end the call it waits in).
void OnNetworkFolderGivenUp(std::function<void(const QString& folder, int seconds)> handler);

}  // namespace InstallModule
