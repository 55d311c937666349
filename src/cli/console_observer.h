#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "cli/progress_line.h"
#include "engine/install/run_observer.h"
#include "engine/install/run_tally.h"

// Shows a run on a terminal: a line per entry routed and per archive, errors on standard error.
// It shows only what a terminal user reads: no pauses, sounds, boxes or status line. Names come
// from archives and folders others made: a control character in one is printed as an escape, so
// no name can forge a line.
class ConsoleObserver : public RunObserver {
 public:
  ConsoleObserver(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // Only errors are printed (no line per entry or archive, no warning).
  void setQuiet(bool quiet) { quiet_ = quiet; }
  // Nothing is written: an archive "would be installed".
  void setDryRun(bool dryRun) { dryRun_ = dryRun; }
  // A live progress line, cleared around every other line (none when not set).
  void setProgressLine(ProgressLine* line) { progress_ = line; }
  // Takes the progress line off the screen for good.
  void finish();

  // The line that ends the run: what became of its archives.
  QString summary() const { return tally_.summary(dryRun_); }
  // Whether some archive was not installed whole in some destination.
  bool anyFailed() const { return anyFailed_; }
  // Reports a failure that is not an archive's (a path that cannot be installed at all).
  void error(const QString& text);

  // The window's numbered box: the terminal prints what failed and why instead.
  void errorNumber(const QString&) override {}
  void message(const QString& text) override;
  void entryRouted(const RoutedEntry& routed) override;
  void archiveKept(const QString& archive, const QString& why) override;
  void archiveFinished(const QString& archive, const QString& destination, bool whole,
                       const QString& cause) override;
  void archiveStepPlanned(const QString& archive, const QString& action) override;
  void archiveStays(const QString& archive, StayReason reason, const QString& cause) override;
  void sourceEntrySkipped(const QString& name, const QString& why) override;
  void runRefused(const QString& why) override;
  void packageNeeds(const QString& line) override;
  void note(const QString& line) override;
  void progress(uint64_t done, uint64_t total) override;
  void networkFolderSilent(const QString& folder, int seconds) override;

 private:
  void print(std::FILE* stream, const QString& line);

  std::FILE* out_;
  std::FILE* err_;
  bool anyFailed_ = false;
  QSet<QString> keptFor_;  // archive and why of each decision on packages said so far
  bool quiet_ = false;
  bool dryRun_ = false;
  ProgressLine* progress_ = nullptr;
  std::recursive_mutex printing_;  // lines come from the watch's thread too
  QStringList routedLines_;        // the archive at hand's entries and their targets
  RunTally tally_;
};
