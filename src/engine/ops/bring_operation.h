#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/install/package_bring.h"
#include "engine/ops/operation.h"

// Makes servers whole: copies into each folder of `to` every package its own packages need that
// `from` holds (and what those need), never replacing a package; one install per folder, whole or
// not at all, that --undo of that folder takes back. A need that stays unmet is a problem.
class BringOperation : public Operation {
 public:
  BringOperation(QString from, QStringList to);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

  // How many packages the plan copies, over every folder.
  size_t copies() const;
  // The folders the plan copies into.
  QStringList folders() const;

 private:
  // The lines of one folder's plan, as done (or, dry, as it would be done).
  void say(const PackageBring::Plan& plan, bool dry, OperationOutcome& outcome) const;

  const QString from_;
  const QStringList to_;
  std::vector<PackageBring::Plan> plans_;
};
