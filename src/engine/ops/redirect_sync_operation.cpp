/*
 * Keeps a redirect folder's .uz files in step with its game folder. plan() stores RedirectSync's
 * plan. description() reports either the plan's reason for refusing, or each .uz file it would
 * write together with its reason. carryOut() hands the stored plan to RedirectSync::sync under a
 * new run name, and reports either what was written or that nothing was.
 */
#include "engine/ops/redirect_sync_operation.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <utility>

#include "engine/install/backup_journal.h"
#include "engine/install/redirect_copies.h"

RedirectSyncOperation::RedirectSyncOperation(QString gameFolder, QString redirect)
    : gameFolder_(std::move(gameFolder)), redirect_(std::move(redirect)) {}

void RedirectSyncOperation::plan(const OperationProgress& progress) {
  plan_ = RedirectSync::plan(gameFolder_, redirect_);
  if (progress) progress(1, 1);
}

OperationOutcome RedirectSyncOperation::description() const {
  OperationOutcome outcome;
  if (!plan_.why.isEmpty()) {
    outcome.problems << plan_.why;
    outcome.failed = true;
    return outcome;
  }
  // reasons runs in step with packages. value() gives an empty reason where there is no entry at
  // that index.
  for (size_t i = 0; i < plan_.packages.size(); ++i)
    outcome.lines << QStringLiteral("  ") + plan_.redirect + QLatin1Char('/') +
                         QFileInfo(plan_.packages[i].relativePath).fileName() + QStringLiteral(".uz (") +
                         plan_.reasons.value(static_cast<qsizetype>(i)) + QLatin1Char(')');
  outcome.lines << plan_.redirect + QStringLiteral(": would write %1 .uz file(s)").arg(plan_.packages.size());
  return outcome;
}

OperationOutcome RedirectSyncOperation::carryOut(const OperationProgress& progress) {
  OperationOutcome outcome;
  const RedirectCopies::Outcome done = RedirectSync::sync(plan_, BackupJournal::newRunName());
  if (progress) progress(1, 1);
  // The sync's notes are passed on as problems even when it succeeds.
  outcome.problems = done.notes;
  // When the sync is not whole, a single line reports it and none of the named copies are listed.
  if (!done.whole) {
    outcome.problems << plan_.redirect + QStringLiteral(": nothing written: ") + done.cause;
    outcome.failed = true;
    return outcome;
  }
  for (const RedirectCopies::Copy& copy : done.named) outcome.lines << QStringLiteral("  ") + copy.target;
  outcome.lines << plan_.redirect + QStringLiteral(": wrote %1 .uz file(s)").arg(done.named.size());
  return outcome;
}
