#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/install/run_observer.h"
#include "engine/install/run_settings.h"
#include "engine/install/run_tally.h"
#include "run_view/progress_throttle.h"

// Shows a run in the windows: each engine event becomes the control updates, boxes, cues and
// waits the user knows. What it shows travels with the event; the windows keep what they show.
//
// The run may execute on a worker thread. Then what only changes the display is queued to the
// window thread, in order, and painted when the window next paints (so many updates cost one
// paint); a message box, a cue or opening a document blocks the worker until it is done; a wait
// sleeps the worker.
//
// The per-type boxes change at every entry, faster than anyone reads them: box changes that come
// one after the other, with no other event between them, travel as one batch, and the window
// shows each box's latest text (laying out a text costs more than writing the file it names).
class RunPresenter : public RunObserver {
 public:
  // How the user has a run paced: whether it makes its fixed pauses and plays its cues. Without
  // pauses every text, box, cue and line still comes, in order; without cues the run never waits
  // for the window to catch up before one.
  struct Pacing {
    bool pauses = true;
    bool sounds = false;
  };
  explicit RunPresenter(Pacing pacing) : pacing_(pacing) {}
  // What became of the run's archives, for the status line that ends it.
  const RunTally& tally() const { return tally_; }

  // The run: the status line, the settings lines of the two stages, the statistics list.
  void destinationsStarted(Destinations destinations) override;
  void destinationsFinished(Destinations destinations) override;
  void activity(const QString& text) override;
  void runProgress(const RunCount& count) override;
  void sourceEntrySkipped(const QString& name, const QString& why) override;
  void notAnArchive(const QString& name) override;
  void sourceFolderChanged() override;
  void destinationForgotten() override;

  // One archive: the per-type boxes, the bar, the statistics list and totals.
  void archiveBegun() override;
  void entryRouted(const RoutedEntry& routed) override;
  void progress(uint64_t done, uint64_t total) override;
  void readmeReady(const QString& file, const QString& folder) override;
  void packageNeeds(const QString& line) override;
  void note(const QString& line) override;
  void networkFolderSilent(const QString& folder, int seconds) override;
  void archiveKept(const QString& archive, const QString& why) override;
  void archiveFinished(const QString& archive, const QString& destination, bool whole,
                       const QString& cause) override;
  void archiveNotInstalled(const QString& archive, const QString& cause) override;
  void archiveInstalled(const QStringList& lines, const SessionTotals& totals) override;
  void archiveStays(const QString& archive, StayReason reason, const QString& cause) override;

  // The user: message boxes, cues and pauses.
  void message(const QString& text) override;
  void cue(Cue cue) override;
  void pause(int milliseconds) override;

 private:
  enum class Delivery { Queued, Blocking };
  // Runs `apply` on the window thread. Box changes not shown yet are shown first.
  void show(Delivery delivery, std::function<void()> apply);
  // Sets a box's text (empty: clears it) in the open batch, or in a new one on its way.
  void changeBox(FileType box, const QString& text);
  // Adds lines to the statistics list.
  void addLines(const QStringList& lines);
  struct BoxBatch;
  std::shared_ptr<BoxBatch> openBatch_;  // the worker's: box changes on their way, open to more
  const Pacing pacing_;

  // Shows how far the run is, with `fraction` of the file at hand done.
  void showRunProgress(double fraction);

  // A run of one file: a bar only for an archive that takes longer than half a second, at most ten
  // updates a second.
  ProgressThrottle throttle_{500, 100};
  QElapsedTimer clock_;
  // A run of more files: the run's count and bar from its start, at most ten updates a second.
  RunCount count_;
  int64_t runShownMs_ = -1;
  RunTally tally_;
};

// The pacing the windows are set to: Setup's "Skip pauses between archives" and the sounds option.
RunPresenter::Pacing pacingFromWindows();

// What the user asked to install: the whole source list, one chosen file of it, or a dropped file.
struct RunRequest {
  RunSettings::Start start = RunSettings::Start::Batch;
  QString chosenFile;  // SingleFile: the chosen name in the file list's folder; Drop: the dropped path
};

// What a run started from the windows needs: the request, the session record and the controls.
RunSettings runSettingsFromWindows(const RunRequest& request);
