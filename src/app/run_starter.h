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

// How long a close waits for the run to stop at an archive boundary, in milliseconds.
constexpr int kCloseWithin = 3000;
// Ends the program while its run waits in a call nothing can end (a silent share): the session's
// totals so far and its log's session end are written, nothing already named is touched, and the
// next run cleans what this one staged.
void abandonRun();
// Tells the user a silent network folder was given up, and ends the program as abandonRun does.
void networkFolderGivenUp(const QString& folder, int seconds);
// How abandonRun ends the process once all is written (tests keep theirs; empty: the default).
void setProcessEnd(std::function<void()> end);

}  // namespace RunStarter

namespace MSubclass {
// Installs the dropped file `path`: a run started by a drop. A failure shows "invalid File  " +
// the path. A drop while a run is under way is ignored.
void HandleDroppedFiles(const QString& path);
}  // namespace MSubclass
