#pragma once

#include <QString>

#include "engine/run_observer.h"
#include "engine/run_settings.h"

class InstallRun;

// Shows a run in the windows: each engine event becomes the control updates, boxes, cues and
// waits the user knows, and the session record follows the run's state as it goes.
class RunPresenter : public RunObserver {
 public:
  // The run whose state the session record mirrors.
  void attach(const InstallRun& run) { run_ = &run; }
  // Copies the run's state and totals into the session record.
  void sync();

  void status(const QString& text) override;
  void stage(Stage stage) override;
  void clearBoxes() override;
  void boxText(Box box, const QString& text) override;
  void statisticsLine(const QString& line) override;
  void totals(const SessionTotals& totals) override;
  void sourceFolderChanged() override;
  void message(const QString& text) override;
  void cue(Cue cue) override;
  void wait(int milliseconds) override;
  void destinationForgotten() override;
  void openDocument(const QString& file, const QString& folder) override;

 private:
  const InstallRun* run_ = nullptr;
};

// What a run started from the windows needs, taken from the session record and the controls.
RunSettings runSettingsFromWindows();
// The session record's counters.
SessionTotals sessionTotals();
