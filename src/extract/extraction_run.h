#pragma once

namespace InstallModule {

// A run started from the windows: the engine's install run over the settings in force, shown in
// the windows. An error that leaves the run is shown as "error ? " + number or, for a dropped
// file, passed on to drop intake; the run's end steps happen either way.
void RunExtraction();

}  // namespace InstallModule
