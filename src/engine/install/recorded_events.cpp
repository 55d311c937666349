/*
 * Keeps every RunObserver call as a closure holding copies of its arguments, to be replayed later
 * to the real observer in the same order. Every override hands its closure to keep, which appends
 * it, except that a progress report directly after another progress report overwrites it.
 * replayInto takes the whole list out, resets the progress state and then plays the events one by
 * one.
 */
#include "engine/install/recorded_events.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/install/run_settings.h"

void RecordedEvents::replayInto(RunObserver& observer) {
  // The list is taken out before replaying, so anything kept during the replay lands in a fresh
  // list instead of the one being walked.
  std::vector<Event> events = std::exchange(events_, {});
  // Reset so the first progress report after a replay is appended rather than overwriting an event
  // already replayed.
  lastIsProgress_ = false;
  for (const Event& event : events) event(observer);
}

// Example: progress(1,10), progress(5,10), activity, progress(9,10) leaves three events:
// progress(5,10), activity and progress(9,10).
void RecordedEvents::keep(Event event, bool isProgress) {
  // Only the latest of a row of progress reports says anything the others do not.
  if (isProgress && lastIsProgress_)
    events_.back() = std::move(event);
  else
    events_.push_back(std::move(event));
  lastIsProgress_ = isProgress;
}

void RecordedEvents::runRefused(const QString& why) {
  // Arguments are captured by value, so the kept event does not depend on the caller's strings
  // still existing.
  keep([why](RunObserver& o) { o.runRefused(why); });
}
void RecordedEvents::destinationsStarted(Destinations destinations) {
  keep([destinations](RunObserver& o) { o.destinationsStarted(destinations); });
}
void RecordedEvents::destinationsFinished(Destinations destinations) {
  keep([destinations](RunObserver& o) { o.destinationsFinished(destinations); });
}
void RecordedEvents::activity(const QString& text) {
  keep([text](RunObserver& o) { o.activity(text); });
}
// runProgress is not flagged as progress, so every one of these is kept.
void RecordedEvents::runProgress(const RunCount& count) {
  keep([count](RunObserver& o) { o.runProgress(count); });
}
void RecordedEvents::sourceEntrySkipped(const QString& name, const QString& why) {
  keep([name, why](RunObserver& o) { o.sourceEntrySkipped(name, why); });
}
void RecordedEvents::notAnArchive(const QString& name) {
  keep([name](RunObserver& o) { o.notAnArchive(name); });
}
void RecordedEvents::sourceFolderChanged() {
  keep([](RunObserver& o) { o.sourceFolderChanged(); });
}
void RecordedEvents::destinationForgotten() {
  keep([](RunObserver& o) { o.destinationForgotten(); });
}
void RecordedEvents::archiveBegun() {
  keep([](RunObserver& o) { o.archiveBegun(); });
}
void RecordedEvents::entryRouted(const RoutedEntry& entry) {
  keep([entry](RunObserver& o) { o.entryRouted(entry); });
}
void RecordedEvents::progress(uint64_t done, uint64_t total) {
  // The only event flagged as progress, and so the only one that can overwrite its predecessor.
  keep([done, total](RunObserver& o) { o.progress(done, total); }, true);
}
void RecordedEvents::readmeReady(const QString& file, const QString& folder) {
  keep([file, folder](RunObserver& o) { o.readmeReady(file, folder); });
}
void RecordedEvents::packagesJudged(const QString& archive) {
  keep([archive](RunObserver& o) { o.packagesJudged(archive); });
}

void RecordedEvents::packageNeeds(const QString& line) {
  keep([line](RunObserver& o) { o.packageNeeds(line); });
}
void RecordedEvents::note(const QString& line) {
  keep([line](RunObserver& o) { o.note(line); });
}
void RecordedEvents::archiveKept(const QString& archive, const QString& why) {
  keep([archive, why](RunObserver& o) { o.archiveKept(archive, why); });
}
void RecordedEvents::archiveNotInstalled(const QString& archive, const QString& cause) {
  keep([archive, cause](RunObserver& o) { o.archiveNotInstalled(archive, cause); });
}
void RecordedEvents::archiveInstalled(const QStringList& lines, const SessionTotals& totals) {
  keep([lines, totals](RunObserver& o) { o.archiveInstalled(lines, totals); });
}
void RecordedEvents::archiveFinished(const QString& archive, const QString& destination, bool whole,
                                     const QString& cause) {
  keep([archive, destination, whole, cause](RunObserver& o) {
    o.archiveFinished(archive, destination, whole, cause);
  });
}
void RecordedEvents::archiveStepPlanned(const QString& archive, const QString& action) {
  keep([archive, action](RunObserver& o) { o.archiveStepPlanned(archive, action); });
}
void RecordedEvents::archiveStays(const QString& archive, StayReason reason, const QString& cause) {
  keep([archive, reason, cause](RunObserver& o) { o.archiveStays(archive, reason, cause); });
}
void RecordedEvents::message(const QString& text) {
  keep([text](RunObserver& o) { o.message(text); });
}

void RecordedEvents::errorNumber(const QString& text) {
  keep([text](RunObserver& o) { o.errorNumber(text); });
}
void RecordedEvents::cue(Cue cue) {
  keep([cue](RunObserver& o) { o.cue(cue); });
}
void RecordedEvents::pause(int milliseconds) {
  keep([milliseconds](RunObserver& o) { o.pause(milliseconds); });
}
