#pragma once

#include <QString>
#include <functional>

#include "run_view/run_presenter.h"

// The three ways a run starts, and the guard that keeps event handlers from letting an error out.
namespace RunStarter {

// "Extract Files " (or "Continue"): a batch run over the whole file list when a source is set.
void startBatchRun();
// A double-click on an entry of the file list.
void startSingleFileRun();
// Runs `RunExtraction` for `request`; errors pass to the caller.
void runNow(const RunRequest& request);
// Whether a run is under way. Meanwhile nothing starts another run, setup or a readme: a drop,
// "Extract Files ", a double-click, "Setup" and "View Map Readme File" do nothing.
bool runInProgress();

// Runs an event handler's work; an error that would leave it is shown as "error ? " + number.
void guarded(const std::function<void()>& work);

}  // namespace RunStarter

namespace MSubclass {
// Installs the dropped file `path`: a run started by a drop. A failure shows "invalid File  " +
// the path. A drop while a run is under way is ignored.
void HandleDroppedFiles(const QString& path);
}  // namespace MSubclass
