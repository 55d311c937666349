#pragma once

#include <QString>
#include <vector>

#include "engine/install/addon_adopt.h"
#include "engine/ops/operation.h"

// Lists an archive installed before (by hand, or before Vorlund kept its list) as an add-on of
// each game folder where its files are as the archive has them; each file that is not is named.
// Each folder's adoption is a run of its own there, which --undo takes back.
class AdoptOperation : public Operation {
 public:
  AdoptOperation(GameFolders folders, QString archive);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

 private:
  OperationOutcome said(const std::vector<AddonAdopt::Result>& results, bool dry) const;

  const GameFolders folders_;
  const QString archive_;
  std::vector<AddonAdopt::Result> planned_;  // per folder, in order
};
