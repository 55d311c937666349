/*
 * Prints a run's events for the command line and counts their outcomes in tally_ and anyFailed_.
 * Each line goes to out_ or err_ under one recursive lock, with the progress line cleared before
 * it and redrawn after. Routed entry lines are held until archiveFinished says the archive is
 * whole. A kept archive's reason is printed once for each archive and reason, so archiveFinished
 * stays silent on a failure already said. quiet_ hides everything but errors.
 */
#include "cli/console_observer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <mutex>
#include <utility>

#include "engine/archive/archive_formats.h"
#include "engine/archive/entry_names.h"
#include "engine/install/package_guard.h"

void ConsoleObserver::print(std::FILE* stream, const QString& line) {
  // Recursive because error and message reach here while archiveKept and archiveFinished already
  // hold the lock.
  const std::lock_guard<std::recursive_mutex> lock(printing_);
  if (progress_) progress_->clear();
  const QByteArray bytes = (EntryNames::escaped(line) + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
  if (progress_) progress_->redraw();
}

void ConsoleObserver::finish() {
  const std::lock_guard<std::recursive_mutex> lock(printing_);
  if (progress_) progress_->clear();
  // After this, prints neither clear nor redraw a progress line, and progress() does nothing.
  progress_ = nullptr;
}

void ConsoleObserver::progress(uint64_t done, uint64_t) {
  const std::lock_guard<std::recursive_mutex> lock(printing_);
  if (progress_) progress_->bytesWritten(done);
}

void ConsoleObserver::networkFolderSilent(const QString& folder, int seconds) {
  if (!quiet_) print(err_, QStringLiteral("vorlund-install: ") + RunLines::waitingFor(folder, seconds));
}

void ConsoleObserver::error(const QString& text) {
  // Set even under quiet_, which never hides errors.
  anyFailed_ = true;
  print(err_, QStringLiteral("vorlund-install: ") + text);
}

void ConsoleObserver::message(const QString& text) {
  print(err_, QStringLiteral("vorlund-install: ") + text);
}

void ConsoleObserver::entryRouted(const RoutedEntry& routed) {
  // An entry with an empty target is never listed.
  if (quiet_ || routed.target.isEmpty()) return;
  // Printed once the archive is in: one that is kept or fails wrote none of them.
  routedLines_ << QStringLiteral("  ") + routed.entry + QStringLiteral(" -> ") + routed.target;
}

void ConsoleObserver::archiveKept(const QString& archive, const QString& why) {
  tally_.kept(archive);
  // One decision for every destination: said once, with how to allow it.
  const std::lock_guard<std::recursive_mutex> lock(printing_);
  // The key is the archive and the reason joined by a newline. tally_ counts every call, but only
  // the first call for a key prints.
  if (keptFor_.contains(archive + QLatin1Char('\n') + why)) return;
  keptFor_.insert(archive + QLatin1Char('\n') + why);
  message(RunLines::kept(archive, why) +
          (PackageGuard::isVersionDecision(why)
               ? QStringLiteral(" (--allow-version-change installs it all the same)")
               : QString()));
}

void ConsoleObserver::archiveFinished(const QString& archive, const QString& destination, bool whole,
                                      const QString& cause) {
  const std::lock_guard<std::recursive_mutex> lock(printing_);
  tally_.finished(archive, whole);
  if (progress_) progress_->archiveDone();
  // Taken for every outcome, so a failed archive's routed lines are dropped and never print with
  // the next archive.
  const QStringList routed = std::exchange(routedLines_, {});
  if (whole) {
    for (const QString& line : routed) print(out_, line);
    if (!quiet_)
      print(out_,
            archive +
                (dryRun_ ? QStringLiteral(": would be installed in ") : QStringLiteral(": installed in ")) +
                destination);
    return;
  }
  // A decision on its packages was said as it was made.
  if (keptFor_.contains(archive + QLatin1Char('\n') + cause)) {
    anyFailed_ = true;
    return;
  }
  error(archive + QStringLiteral(": not installed in ") +
        (destination.isEmpty() ? QStringLiteral("?") : destination) + QStringLiteral(": ") + cause);
}

void ConsoleObserver::archiveStepPlanned(const QString& archive, const QString& action) {
  if (quiet_) return;
  print(out_, archive + QStringLiteral(": ") + action);
}

void ConsoleObserver::archiveStays(const QString& archive, StayReason reason, const QString& cause) {
  tally_.leftInSource(archive);
  // One that failed somewhere was named as it failed.
  if (reason == StayReason::ChangedDuringRun)
    error(RunLines::changedDuringRun(archive));
  else if (reason != StayReason::NotInstalledEverywhere)
    error(archive + QStringLiteral(": stays in the source folder: ") + cause);
}

void ConsoleObserver::sourceEntrySkipped(const QString& name, const QString& why) {
  // One named as an archive is an archive that was not installed: the run must not end with 0.
  if (archiveKindOf(name) != ArchiveKind::None) {
    error(name + QStringLiteral(": skipped: ") + why);
    return;
  }
  if (quiet_) return;
  print(err_, QStringLiteral("vorlund-install: ") + name + QStringLiteral(": skipped: ") + why);
}

void ConsoleObserver::runRefused(const QString& why) { error(why); }

void ConsoleObserver::packageNeeds(const QString& line) {
  // Counted even when quiet_ hides the line.
  tally_.warning();
  if (!quiet_) print(err_, QStringLiteral("vorlund-install: ") + line);
}

void ConsoleObserver::note(const QString& line) {
  if (!quiet_) print(err_, QStringLiteral("vorlund-install: ") + line);
}
