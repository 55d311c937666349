#pragma once

#include <QString>
#include <cstddef>

#include "engine/install/redirect_sync.h"
#include "engine/ops/operation.h"

// Brings a redirect folder up to its game folder: every package the game loads there that clients
// may download gets its .uz where the folder has none, one of another version, or one that does not
// decode; all or none, undone by --undo of the redirect folder.
class RedirectSyncOperation : public Operation {
 public:
  RedirectSyncOperation(QString gameFolder, QString redirect);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

  // What the plan writes: the count of .uz files, and where.
  size_t copies() const { return plan_.why.isEmpty() ? plan_.packages.size() : 0; }
  const QString& redirect() const { return redirect_; }

 private:
  const QString gameFolder_;
  const QString redirect_;
  RedirectSync::Plan plan_;
};
