#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/install/addon_uninstall.h"
#include "engine/install/redirect_uninstall.h"
#include "engine/ops/operation.h"

// Takes one add-on out of every game folder that lists it, each folder whole or not at all, and
// its .uz copies out of the redirect folder. One decision for every folder, as an install makes:
// refused in one (a package would miss what it needs), it is refused in all, unless forced.
class UninstallOperation : public Operation {
 public:
  UninstallOperation(GameFolders folders, QString nameOrId, bool force);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

  // The add-on's name as its ledger lists it (empty until planned, or when no folder lists it).
  QString name() const;
  // Whether the plan is refused (and not forced): carrying it out changes nothing.
  bool refused() const { return !refusals_.isEmpty() && !force_; }
  // Why: "FOLDER: the package that would miss what it needs", one line each.
  const QStringList& refusals() const { return refusals_; }
  // One line per folder that lists it: what it would remove, put back and keep.
  QStringList summary() const;

 private:
  OperationOutcome nothingListed() const;
  QStringList refusalProblems() const;
  void takeOutOfRedirect(const std::vector<AddonUninstall::Plan>& carried, OperationOutcome& outcome);

  const GameFolders folders_;
  const QString nameOrId_;
  const bool force_;
  std::vector<AddonUninstall::Plan> plans_;  // of the folders that list it
  QStringList unusable_;                     // folders that cannot be read, and why
  QStringList refusals_;                     // "FOLDER: why", over every folder
  RedirectUninstall::Plan redirectPlan_;
};
