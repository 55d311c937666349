/*
 * Uninstalls one add-on, given by name or id, from every game folder that lists it, and its .uz
 * copies from the redirect folder. plan() collects a plan for each folder that lists the add-on,
 * sets aside folders that cannot be used, gathers refusals, and plans the redirect removal from
 * those folder plans. description() words all of this as a dry run. carryOut() stops before
 * writing when refused() holds. Otherwise it carries out each folder under one shared run name,
 * and removes .uz copies only when every listed folder was carried out.
 */
#include "engine/ops/uninstall_operation.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <utility>

#include "engine/install/backup_journal.h"

UninstallOperation::UninstallOperation(GameFolders folders, QString nameOrId, bool force)
    : folders_(std::move(folders)), nameOrId_(std::move(nameOrId)), force_(force) {}

void UninstallOperation::plan(const OperationProgress& progress) {
  // All state is cleared so that plan() can be called again.
  plans_.clear();
  unusable_.clear();
  refusals_.clear();
  int done = 0;
  for (const QString& folder : folders_.folders) {
    AddonUninstall::Plan plan = AddonUninstall::plan(folder, nameOrId_);
    if (progress) progress(++done, static_cast<int>(folders_.folders.size()));
    // An unusable folder is only remembered. It gets no plan and does not stop the other folders.
    if (!plan.unusable.isEmpty()) {
      unusable_ << plan.unusable;
      continue;
    }
    // A folder that does not list the add-on is skipped without any problem.
    if (!plan.listed) continue;
    for (const QString& refusal : plan.refusals) refusals_ << folder + QStringLiteral(": ") + refusal;
    plans_.push_back(std::move(plan));
  }
  // A redirect that is empty or not a folder leaves an empty plan, so no removal is shown.
  redirectPlan_ = {};
  if (!folders_.redirect.isEmpty() && QFileInfo(folders_.redirect).isDir())
    redirectPlan_ = RedirectUninstall::plan(folders_.redirect, plans_);
}

// Taken from the first plan; empty when no folder lists the add-on.
QString UninstallOperation::name() const { return plans_.empty() ? QString() : plans_.front().name; }

QStringList UninstallOperation::summary() const {
  using Action = AddonUninstall::Action;
  QStringList lines;
  for (const AddonUninstall::Plan& plan : plans_) {
    // Each step adds to at most one tally, and both keep actions count as kept. Steps Remove,
    // Remove and KeepChanged give 2 removed, 0 put back and 1 kept. TakeLinesOut steps count in no
    // tally and are listed below instead.
    int removed = 0, putBack = 0, kept = 0;
    for (const AddonUninstall::Step& step : plan.steps) {
      removed += step.action == Action::Remove ? 1 : 0;
      putBack += step.action == Action::PutBack ? 1 : 0;
      kept += step.action == Action::KeepChanged || step.action == Action::KeepWrittenLater ? 1 : 0;
    }
    lines << QStringLiteral("%1: %2 removed, %3 put back, %4 kept")
                 .arg(plan.folder)
                 .arg(removed)
                 .arg(putBack)
                 .arg(kept);
    for (const AddonUninstall::Step& step : plan.steps)
      if (step.action == Action::TakeLinesOut)
        lines << QStringLiteral("  ") + step.path + QStringLiteral(": ") + step.by;
  }
  if (!redirectPlan_.remove.isEmpty())
    lines << QStringLiteral("%1: %2 .uz file(s) removed")
                 .arg(folders_.redirect)
                 .arg(redirectPlan_.remove.size());
  return lines;
}

// For the case where no folder listed the add-on. Unusable folders explain it when there are any;
// otherwise one line says the add-on is not listed.
OperationOutcome UninstallOperation::nothingListed() const {
  OperationOutcome outcome;
  outcome.failed = true;
  outcome.problems = unusable_;
  if (unusable_.isEmpty())
    outcome.problems << QStringLiteral("no add-on ") + nameOrId_ + QStringLiteral(" is listed in ") +
                            folders_.folders.join(QStringLiteral(", ")) +
                            QStringLiteral(" (or the name fits more than one: give its id)");
  return outcome;
}

QStringList UninstallOperation::refusalProblems() const {
  QStringList problems;
  for (const QString& refusal : refusals_) problems << QStringLiteral("not uninstalled: ") + refusal;
  // One closing line follows all the refusals.
  problems << name() + QStringLiteral(" stays in every folder (--force takes it out all the same)");
  return problems;
}

OperationOutcome UninstallOperation::description() const {
  if (plans_.empty()) return nothingListed();
  OperationOutcome outcome;
  outcome.problems = unusable_;
  // The dry run shows every step even when refused. Failure comes from unusable folders or a
  // refusal.
  outcome.failed = !unusable_.isEmpty() || refused();
  for (const AddonUninstall::Plan& plan : plans_) {
    outcome.lines << plan.folder + QStringLiteral(": would uninstall ") + plan.name;
    for (const AddonUninstall::Step& step : plan.steps)
      outcome.lines << QStringLiteral("  ") + AddonUninstall::words(step.action) + QLatin1Char(' ') +
                           step.path +
                           (step.by.isEmpty() ? QString()
                                              : QStringLiteral(" (") + step.by + QLatin1Char(')'));
    for (const QString& refusal : plan.refusals)
      outcome.lines << QStringLiteral("  ") +
                           (force_ ? QStringLiteral("forced: ") : QStringLiteral("refused: ")) + refusal;
    for (const QString& hint : plan.unneeded) outcome.lines << QStringLiteral("  then ") + hint;
  }
  // The redirect removal and its notes appear only when the uninstall is not refused.
  if (!refused() && !redirectPlan_.remove.isEmpty())
    outcome.lines << folders_.redirect + QStringLiteral(": would remove ") +
                         redirectPlan_.remove.join(QStringLiteral(", ")) +
                         (redirectPlan_.remake.isEmpty()
                              ? QString()
                              : QStringLiteral(", and make again the .uz of ") +
                                    redirectPlan_.remake.join(QStringLiteral(", ")));
  if (!refused()) outcome.problems += redirectPlan_.notes;
  return outcome;
}

OperationOutcome UninstallOperation::carryOut(const OperationProgress& progress) {
  if (plans_.empty()) return nothingListed();
  OperationOutcome outcome;
  outcome.problems = unusable_;
  outcome.failed = !unusable_.isEmpty();
  if (refused()) {
    outcome.problems += refusalProblems();
    outcome.failed = true;
    return outcome;
  }
  // One run name for all the folders. The redirect removal later takes a run name of its own.
  const QString runName = BackupJournal::newRunName();
  std::vector<AddonUninstall::Plan> carriedOut;
  int done = 0;
  for (const AddonUninstall::Plan& planned : plans_) {
    const QString& folder = planned.folder;
    AddonUninstall::Plan carried;
    // The plan actually carried out is written into `carried`, and the lines below report that
    // plan rather than `planned`.
    const AddonUninstall::Done result =
        AddonUninstall::carryOut(folder, nameOrId_, force_, runName, &carried);
    if (progress) progress(++done, static_cast<int>(plans_.size()));
    // failed can hold several reasons separated by newlines, and each becomes its own problem. The
    // folder is left out of carriedOut.
    if (!result.failed.isEmpty()) {
      for (const QString& line : result.failed.split(QLatin1Char('\n')))
        outcome.problems << folder + QStringLiteral(": not uninstalled: ") + line;
      outcome.failed = true;
      continue;
    }
    for (const AddonUninstall::Step& step : carried.steps) {
      const QString where = folder + QLatin1Char('/') + step.path;
      if (step.action == AddonUninstall::Action::KeepChanged)
        outcome.problems << where + QStringLiteral(" changed since ") + carried.name +
                                QStringLiteral(" installed it: kept");
      if (step.action == AddonUninstall::Action::KeepWrittenLater)
        outcome.problems << where + QStringLiteral(" was written later by ") + step.by +
                                QStringLiteral(": kept");
    }
    outcome.lines << QStringLiteral("%1: uninstalled %2: %3 removed, %4 put back, %5 kept")
                         .arg(folder, carried.name)
                         .arg(result.removed)
                         .arg(result.putBack)
                         .arg(result.kept);
    for (const AddonUninstall::Step& step : carried.steps)
      if (step.action == AddonUninstall::Action::TakeLinesOut)
        outcome.lines << QStringLiteral("  ") + step.path + QStringLiteral(": ") + step.by;
    for (const QString& hint : carried.unneeded) outcome.lines << QStringLiteral("  ") + hint;
    carriedOut.push_back(std::move(carried));
  }
  // The copies go once the packages went from every folder that listed the add-on.
  if (carriedOut.size() == plans_.size()) takeOutOfRedirect(carriedOut, outcome);
  return outcome;
}

void UninstallOperation::takeOutOfRedirect(const std::vector<AddonUninstall::Plan>& carried,
                                           OperationOutcome& outcome) {
  const QString& redirect = folders_.redirect;
  // With no redirect there is nothing to do and no problem.
  if (redirect.isEmpty()) return;
  if (!QFileInfo(redirect).isDir()) {
    outcome.problems << redirect + QStringLiteral(
                                       " is not there: the add-on's .uz copies in it were not looked for");
    outcome.failed = true;
    return;
  }
  // Planned again from what was actually carried out, not from the dry-run plan.
  const RedirectUninstall::Plan plan = RedirectUninstall::plan(redirect, carried);
  outcome.problems += plan.notes;
  if (plan.remove.isEmpty()) return;
  const RedirectUninstall::Done done = RedirectUninstall::carryOut(plan, BackupJournal::newRunName());
  // On failure no copy was removed, and the counts are reported only on success.
  if (!done.failed.isEmpty()) {
    outcome.problems << redirect + QStringLiteral(": no .uz copy removed: ") + done.failed;
    outcome.failed = true;
    return;
  }
  outcome.lines << QStringLiteral("%1: removed %2 .uz file(s), made %3 again")
                       .arg(redirect)
                       .arg(done.removed)
                       .arg(done.remade);
}
