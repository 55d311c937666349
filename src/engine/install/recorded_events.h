#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/install/run_observer.h"

// An observer that keeps what it hears instead of showing it, to be said later, in the same order,
// to the run's own observer: an archive worked on ahead of its turn says nothing until its turn
// comes. Of a row of progress reports only the last is kept.
class RecordedEvents : public RunObserver {
 public:
  // Says everything kept, in order, to `observer`, and forgets it.
  void replayInto(RunObserver& observer);

  void runRefused(const QString& why) override;
  void destinationsStarted(Destinations destinations) override;
  void destinationsFinished(Destinations destinations) override;
  void activity(const QString& text) override;
  void runProgress(const RunCount& count) override;
  void sourceEntrySkipped(const QString& name, const QString& why) override;
  void notAnArchive(const QString& name) override;
  void sourceFolderChanged() override;
  void destinationForgotten() override;
  void archiveBegun() override;
  void entryRouted(const RoutedEntry& entry) override;
  void progress(uint64_t done, uint64_t total) override;
  void readmeReady(const QString& file, const QString& folder) override;
  void packageNeeds(const QString& line) override;
  void note(const QString& line) override;
  void packagesJudged(const QString& archive) override;
  void archiveKept(const QString& archive, const QString& why) override;
  void archiveNotInstalled(const QString& archive, const QString& cause) override;
  void archiveInstalled(const QStringList& lines, const SessionTotals& totals) override;
  void archiveFinished(const QString& archive, const QString& destination, bool whole,
                       const QString& cause) override;
  void archiveStepPlanned(const QString& archive, const QString& action) override;
  void archiveStays(const QString& archive, StayReason reason, const QString& cause) override;
  void message(const QString& text) override;
  void errorNumber(const QString& text) override;
  void cue(Cue cue) override;
  void pause(int milliseconds) override;

 private:
  using Event = std::function<void(RunObserver&)>;
  void keep(Event event, bool isProgress = false);

  std::vector<Event> events_;
  bool lastIsProgress_ = false;
};
