#pragma once

#include <cstddef>
#include <functional>

// Writes the entries of one archive on one lane or two: the calling thread and, with two, a
// helper thread, each taking the next entry not yet taken. What is said about the entries is said
// on the calling thread and in the archive's order, each entry once it and every one before it
// were written, so that what the user sees is what one lane writing in order would show, only
// sooner. Two lanes need a reader each: the helper's is made on its first entry, on its thread.
class EntryLanes {
 public:
  // Makes job `job` ready to be written (decides where it goes), on the calling thread.
  using Prepare = std::function<void(size_t job)>;
  // Writes job `job` on lane 0 (the calling thread) or lane 1 (the helper).
  using Write = std::function<void(int lane, size_t job)>;
  // Says what job `job` did, on the calling thread; `written` is false for the job that failed.
  using Report = std::function<void(size_t job, bool written)>;

  // Runs jobs 0 to count - 1 on `lanes` lanes (1 or 2). Jobs are prepared in order: with one lane
  // each just before it is written; with two, the calling thread prepares them all first while
  // the helper already writes those prepared. A job that fails (to be prepared or written) stops
  // the lanes from taking more; once every job before it is reported, it is reported as not
  // written and its error is raised, as one lane alone would have raised it. Jobs after it that a
  // lane had taken already are finished and not reported: the caller's transaction drops what
  // they wrote.
  static void run(size_t count, int lanes, const Prepare& prepare, const Write& write, const Report& report);
};
