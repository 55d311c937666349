/*
 * Undoes the newest run recorded in one local folder. plan() reads a description of the newest
 * backup, and description() words it as a dry run. carryOut() settles the folder, then undoes the
 * newest run through BackupJournal. It names that run in the planned wording only if it is the
 * same run plan() saw. Files left not undone keep the backup in place and mark the outcome failed.
 */
#include "engine/ops/undo_operation.h"

#include <QLatin1Char>
#include <utility>

#include "engine/install/backup_journal.h"
#include "engine/install/folder_settle.h"

UndoOperation::UndoOperation(QString folder, bool wait) : folder_(std::move(folder)), wait_(wait) {}

void UndoOperation::plan(const OperationProgress& progress) {
  newest_ = BackupJournal::describeNewest(folder_);
  if (progress) progress(1, 1);
}

// Only called while newest_ holds a value. The run name is added in brackets unless the shown
// wording already ends with it: shown text S and run R in folder F give "S in F (R)".
QString UndoOperation::what() const {
  const QString shown = newest_->shown();
  return shown + QStringLiteral(" in ") + folder_ +
         (shown.endsWith(newest_->run) ? QString() : QStringLiteral(" (") + newest_->run + QLatin1Char(')'));
}

OperationOutcome UndoOperation::description() const {
  OperationOutcome outcome;
  if (!newest_) {
    outcome.problems << folder_ + QStringLiteral(" holds no Vorlund backup");
    outcome.failed = true;
  } else if (!newest_->unreadable.isEmpty()) {
    outcome.problems << newest_->unreadable + QStringLiteral(": nothing would be undone");
    outcome.failed = true;
  } else {
    outcome.lines << QStringLiteral("Would undo %1: %2 added files removed, %3 replaced files put back")
                         .arg(what())
                         .arg(newest_->added)
                         .arg(newest_->replaced);
  }
  return outcome;
}

OperationOutcome UndoOperation::carryOut(const OperationProgress& progress) {
  OperationOutcome outcome;
  BackupJournal::Undone undone;
  // An archive whose names a kill cut is taken back before the rest of its run.
  FolderSettle::settle(folder_, false);
  // False means the folder holds no backup at all. wait_ decides whether a run installing there is
  // waited for.
  const bool any = BackupJournal::undoNewest(folder_, undone, wait_);
  if (progress) progress(1, 1);
  if (!any) {
    outcome.problems << folder_ + QStringLiteral(" holds no Vorlund backup");
    outcome.failed = true;
    return outcome;
  }
  // A refused undo reports only its reason, with no counts.
  if (!undone.refused.isEmpty()) {
    outcome.problems << undone.refused;
    outcome.failed = true;
    return outcome;
  }
  // The run undone is the one planned, unless another came in between.
  const QString which = newest_ && newest_->run == undone.run
                            ? what()
                            : QStringLiteral("the run of ") + undone.run + QStringLiteral(" in ") + folder_;
  outcome.lines << QStringLiteral("Undid %1: %2 added files removed, %3 replaced files put back")
                       .arg(which)
                       .arg(undone.removed)
                       .arg(undone.restored);
  // A complete undo ends here. Otherwise each file left is listed, along with the backup folder
  // that still holds the run.
  if (undone.notUndone.isEmpty()) return outcome;
  for (const QString& file : undone.notUndone) outcome.problems << QStringLiteral("not undone: ") + file;
  outcome.problems << QStringLiteral("the backup stays in ") + BackupJournal::backupFolderOf(folder_) +
                          QLatin1Char('/') + undone.run + QStringLiteral(" with what is left to undo");
  outcome.failed = true;
  return outcome;
}
