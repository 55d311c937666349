#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/install/package_guard.h"
#include "engine/install/redirect_copies.h"

// Brings a server's redirect folder up to its game folder: every package the game loads there
// that clients may download gets a .uz where it has none, or where its .uz is of another version
// (GUID) or does not decode. Whole or nothing, as a run's copies are, with a backup journal so that
// --undo of the redirect folder takes it back.
namespace RedirectSync {

struct Plan {
  QString gameFolder;
  QString redirect;
  std::vector<PackageGuard::ReadFile> packages;  // the packages to copy, below the game folder
  QStringList reasons;                           // for each, why ("missing", "stale", "damaged")
  QString why;                                   // why nothing can be planned (no game folder…)
};

Plan plan(const QString& gameFolder, const QString& redirect);
// Makes the copies of `plan`; `runName` names its backup.
RedirectCopies::Outcome sync(const Plan& plan, const QString& runName);

}  // namespace RedirectSync
