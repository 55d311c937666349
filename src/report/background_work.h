#pragma once

#include <QString>
#include <functional>

// Work on game folders that is no install run (the check of their packages, the copy of packages a
// network folder needs) done on a thread of its own while the windows go on answering. It shows in
// the main window as a run does: the status line, and "k of N files" with the bar.
namespace BackgroundWork {

// Tells the window how far the work is: `done` of `total` files.
using Progress = std::function<void(int done, int total)>;

// Whether such work is under way (no run, setup or other work starts meanwhile).
bool busy();
// Runs `work` on its own thread with `status` in the status line; returns once it has ended and
// what it reported is shown. The run controls are disabled meanwhile.
void run(const QString& status, const std::function<void(const Progress&)>& work);

}  // namespace BackgroundWork
