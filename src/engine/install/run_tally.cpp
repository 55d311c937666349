/*
 * Counts, under one mutex, what a run reports about its archives, and turns the counts into the
 * line that ends the run. Each archive sits in sets (tried, not whole, kept, left), so a repeated
 * report of the same archive counts once. summary works out the totals from those sets only when
 * it is called.
 */
#include "engine/install/run_tally.h"

#include <QString>
#include <QStringList>
#include <mutex>

void RunTally::finished(const QString& archive, bool whole) {
  const std::lock_guard<std::mutex> lock(mutex_);
  tried_.insert(archive);
  // One failed destination is enough to take the archive out of the installed count, even if other
  // destinations took it whole.
  if (!whole) notWhole_.insert(archive);
}

void RunTally::kept(const QString& archive) {
  const std::lock_guard<std::mutex> lock(mutex_);
  kept_.insert(archive);
}

void RunTally::leftInSource(const QString& archive) {
  const std::lock_guard<std::mutex> lock(mutex_);
  left_.insert(archive);
}

void RunTally::warning() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++warnings_;
}

QString RunTally::summary(bool dryRun) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  int installed = 0;
  // Installed means tried, whole everywhere, and not kept: tried {a,b,c}, notWhole {b}, kept {c}
  // gives 1.
  for (const QString& archive : tried_)
    if (!notWhole_.contains(archive) && !kept_.contains(archive)) ++installed;
  // Kept archives stay in the source folder too; they are counted as kept only.
  int left = 0;
  // The set union counts an archive that is both left and not whole once.
  for (const QString& archive : left_ + notWhole_)
    if (!kept_.contains(archive)) ++left;
  QStringList parts;
  parts << QStringLiteral("%1 archive(s) ").arg(installed) +
               (dryRun ? QStringLiteral("would be installed") : QStringLiteral("installed"));
  if (!kept_.isEmpty()) parts << QStringLiteral("%1 kept").arg(kept_.size());
  if (left > 0) parts << QStringLiteral("%1 left in the source folder").arg(left);
  if (warnings_ > 0) parts << QStringLiteral("%1 warning(s)").arg(warnings_);
  return (dryRun ? QStringLiteral("Dry run ended: ") : QStringLiteral("Run ended: ")) +
         parts.join(QStringLiteral(", "));
}
