#pragma once

namespace InstallModule {

// A run: a local pass when local installation is on, then one pass per network folder when
// network installation is on. Only the pass for the last destination may archive sources.
// An error that leaves the run is shown as "error ? " + number, or, for a dropped file, passed on
// to drop intake; the run's end steps happen either way.
void RunExtraction();
void InstallLocal();
void InstallNetwork();
// One pass over the source for the current destination.
void RunPass();
// The pass loop that visits the file list by position.
void ExtractListByIndex();

}  // namespace InstallModule
