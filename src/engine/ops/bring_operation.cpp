/*
 * Copies into each target folder the packages its own packages need, taken from the source folder,
 * with one plan per target. plan() asks PackageBring for a plan for each folder in the order of
 * `to`. copies(), folders() and description() only read those stored plans, so plan() must run
 * first, because plans_ is empty until then. carryOut() runs each plan under one run name that all
 * the folders share. It passes on what the copy reports through a Said observer, and words each
 * result with the same say() the dry run uses.
 */
#include "engine/ops/bring_operation.h"

#include <QLatin1Char>
#include <utility>

#include "engine/install/backup_journal.h"
#include "engine/install/run_observer.h"

namespace {
// What a copy into a folder says along the way: kept for the outcome's problems.
class Said : public RunObserver {
 public:
  // Every message the copy sends, in order. carryOut appends all of them to the problems, whether
  // the copy went through or not.
  QStringList lines;
  void message(const QString& text) override { lines << text; }
};
}  // namespace

BringOperation::BringOperation(QString from, QStringList to) : from_(std::move(from)), to_(std::move(to)) {}

void BringOperation::plan(const OperationProgress& progress) {
  plans_.clear();
  int done = 0;
  for (const QString& folder : to_) {
    plans_.push_back(PackageBring::plan(from_, folder));
    // Steps count folders, so three folders report 1 of 3, 2 of 3, then 3 of 3.
    if (progress) progress(++done, static_cast<int>(to_.size()));
  }
}

size_t BringOperation::copies() const {
  size_t count = 0;
  // Sums over every folder, counting plans that copy nothing as zero: plans of 2 and 0 copies give
  // 2.
  for (const PackageBring::Plan& plan : plans_) count += plan.copies.size();
  return count;
}

QStringList BringOperation::folders() const {
  QStringList folders;
  // A folder whose plan copies nothing is left out, so the list can be shorter than `to`.
  for (const PackageBring::Plan& plan : plans_)
    if (!plan.copies.empty()) folders << plan.to;
  return folders;
}

void BringOperation::say(const PackageBring::Plan& plan, bool dry, OperationOutcome& outcome) const {
  // Each copy is named once it is in (or, in a dry run, would be).
  for (const PackageBring::Copy& copy : plan.copies)
    outcome.lines << QStringLiteral("  ") + copy.from + QStringLiteral(" -> ") + plan.to + QLatin1Char('/') +
                         copy.relativePath + QStringLiteral(" (needed by ") + copy.neededBy +
                         QLatin1Char(')');
  // The count line comes after the folder's copy lines, so each folder's block ends with its
  // total. A folder with no copies still gets a line that says 0.
  outcome.lines << plan.to + (dry ? QStringLiteral(": would copy %1 package(s)")
                                  : QStringLiteral(": copied %1 package(s)"))
                                 .arg(plan.copies.size());
  for (const QString& line : plan.refused) outcome.problems << plan.to + QStringLiteral(": ") + line;
  for (const QString& line : plan.missing)
    outcome.problems << plan.to + QStringLiteral(": ") + line + QStringLiteral(", which ") + from_ +
                            QStringLiteral(" lacks too");
  // Any refusal or unmet need marks the outcome failed, in a dry run too, even though the planned
  // copies are still listed.
  if (!plan.refused.isEmpty() || !plan.missing.isEmpty()) outcome.failed = true;
}

OperationOutcome BringOperation::description() const {
  OperationOutcome outcome;
  for (const PackageBring::Plan& plan : plans_) say(plan, true, outcome);
  return outcome;
}

OperationOutcome BringOperation::carryOut(const OperationProgress& progress) {
  OperationOutcome outcome;
  // One run name for all folders, so every folder's journal records the same run.
  const QString runName = BackupJournal::newRunName();
  int done = 0;
  for (const PackageBring::Plan& plan : plans_) {
    Said said;
    const QString why = PackageBring::bring(plan, runName, said);
    // Progress moves on whether or not this folder's copy went through.
    if (progress) progress(++done, static_cast<int>(plans_.size()));
    outcome.problems += said.lines;
    // A non-empty reason means nothing was copied into this folder. Its plan lines are skipped and
    // the loop goes on, so the other folders can still succeed.
    if (!why.isEmpty()) {
      outcome.problems << plan.to + QStringLiteral(": nothing copied: ") + why;
      outcome.failed = true;
      continue;
    }
    say(plan, false, outcome);
  }
  return outcome;
}
