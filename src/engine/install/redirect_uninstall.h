#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/install/addon_uninstall.h"

// What uninstalling an add-on from a server's game folders means for their redirect folder: the
// .uz copies of the add-on's packages go with them. A copy goes only while it holds the add-on's
// version (by GUID): where the uninstall removes the package from every folder, the copy is taken
// out; where it puts an older version back, the copy is made again from that version. A copy of
// another version (a newer one made since) and a package kept in some folder are left alone.
// Whole or nothing, with a journal of its own in the redirect folder, so that --undo of that
// folder takes it back.
namespace RedirectUninstall {

struct Plan {
  QString redirect;
  QStringList remove;  // .uz file names to take out
  QStringList remake;  // package paths below `gameFolder` whose .uz is made again
  QString gameFolder;  // where the versions put back are read (the first folder of the uninstall)
  QStringList notes;   // copies left alone, and why
};

// The plan, from the uninstall's plans of every folder (as carried out); it only reads.
Plan plan(const QString& redirect, const std::vector<AddonUninstall::Plan>& uninstalled);

struct Done {
  int removed = 0, remade = 0;
  QString failed;  // why nothing was changed in the redirect folder
};
// Carries the plan out; `runName` names its backup in the redirect folder.
Done carryOut(const Plan& plan, const QString& runName);

}  // namespace RedirectUninstall
