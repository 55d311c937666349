#pragma once

#include <QString>
#include <optional>

#include "engine/install/backup_journal.h"
#include "engine/ops/operation.h"

// Takes back the newest run recorded in one folder (a game folder or a redirect folder): what it
// added is removed, what it replaced or took away is put back, the list of add-ons as it was
// before it; only files still as that run left them. It says which run that was ("the uninstall
// of Foo.zip", "the run that installed A.zip, B.zip").
class UndoOperation : public Operation {
 public:
  // `wait`: wait for a run installing into the folder (otherwise say so and do nothing).
  UndoOperation(QString folder, bool wait);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

 private:
  QString what() const;  // the run, as the user knows it, and where

  const QString folder_;
  const bool wait_;
  std::optional<BackupJournal::Newest> newest_;
};
