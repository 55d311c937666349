#include "engine/install/redirect_sync.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/install/folder_settle.h"
#include "engine/package/package_check.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"

namespace RedirectSync {
namespace {

// What a finding of the redirect audit asks of the sync, or nothing when a new copy would not help.
QString reasonOf(PackageCheck::Kind kind) {
  switch (kind) {
    case PackageCheck::Kind::RedirectMissing:
      return QStringLiteral("missing");
    case PackageCheck::Kind::RedirectStale:
      return QStringLiteral("another version");
    case PackageCheck::Kind::RedirectDamaged:
      return QStringLiteral("does not decode");
    case PackageCheck::Kind::RedirectCase:
      return QStringLiteral("another letter case");
    default:
      return {};
  }
}

}  // namespace

Plan plan(const QString& gameFolder, const QString& redirect) {
  Plan planned{gameFolder, redirect, {}, {}, {}};
  const PackageCheck::Report report = PackageCheck::check({gameFolder}, {}, redirect);
  if (report.unusable()) {
    for (const PackageCheck::Finding& finding : report.findings)
      if (finding.kind == PackageCheck::Kind::UnusableFolder) planned.why = finding.text;
    return planned;
  }
  const PackageSearch search(gameFolder);
  for (const PackageCheck::Finding& finding : report.findings) {
    const QString reason = reasonOf(finding.kind);
    if (reason.isEmpty() || !finding.path.endsWith(QStringLiteral(".uz"), Qt::CaseInsensitive)) continue;
    const QString name = finding.path.chopped(3);
    for (const PackageSearch::Found* found : search.named(PackageSearch::keyOf(name))) {
      // The file the game loads, when it is the one of that name (its ending included).
      if (QFileInfo(found->relativePath).fileName().compare(name, Qt::CaseInsensitive) != 0) continue;
      PackageGuard::ReadFile& file = planned.packages.emplace_back();
      file.relativePath = found->relativePath;
      file.package = UnrealPackageReader::read(found->path, &file.why);
      planned.reasons << reason;
      break;
    }
  }
  return planned;
}

RedirectCopies::Outcome sync(const Plan& plan, const QString& runName) {
  if (!plan.why.isEmpty()) return {false, plan.why, {}, {}};
  if (plan.packages.empty()) return {};
  DestinationFolder folder(plan.redirect, DestinationFolder::Kind::Redirect);
  if (const QString why = folder.whyNotUsable(); !why.isEmpty()) return {false, why, {}, {}};
  FolderSettle::settle(folder.root());  // what a run killed there left
  folder.shareBackups();
  BackupJournal journal(folder.root(), runName);
  journal.keepAdditions();  // --undo takes back a sync that only added copies too
  return RedirectCopies(folder, &journal).copy(plan.gameFolder, plan.packages);
}

}  // namespace RedirectSync
