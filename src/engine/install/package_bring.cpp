/*
 * Works out which packages a game folder lacks and copies them in from another folder. plan() runs
 * a worklist of needs: it starts from every package already in the target and adds the needs of
 * each package it picks to copy, so a chain of needs is followed to its end. bring() stages every
 * planned copy in one InstallTransaction on the held target and commits it, so the copies arrive
 * all together or not at all. It returns empty on success, else the reason to show.
 */
#include "engine/install/package_bring.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/file_operations.h"
#include "engine/install/backup_journal.h"
#include "engine/install/install_transaction.h"
#include "engine/install/routing_plan.h"
#include "engine/install/run_destinations.h"
#include "engine/numbered_error.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"

namespace PackageBring {
namespace {
// What a package needs, by the file it is in.
QStringList needsOf(const QString& file, const std::optional<UnrealPackage>& package) {
  // completeBaseName drops only the last suffix, so a file "Foo.u" asks for the needs of the
  // package "Foo".
  return package ? package->neededPackages(QFileInfo(file).completeBaseName()) : QStringList();
}
}  // namespace

Plan plan(const QString& from, const QString& to) {
  Plan plan{from, to, {}, {}, {}};
  const PackageSearch source(from);
  const PackageSearch target(to);
  // Needs still to look at: the package needing it, and the name.
  std::vector<std::pair<QString, QString>> open;
  QSet<QString> present;  // names `to` holds, or will once the copies are in
  for (const PackageSearch::Found& found : target.files())
    present.insert(PackageSearch::keyOf(found.relativePath));
  for (const PackageSearch::Found& found : target.files())
    for (const QString& needed : needsOf(found.path, UnrealPackageReader::read(found.path)))
      open.emplace_back(found.relativePath, needed);
  QSet<QString> told;
  // Indexed rather than range-for, because the loop appends to `open` and growing the vector would
  // invalidate its iterators.
  for (size_t i = 0; i < open.size(); ++i) {
    const auto [neededBy, name] = open[i];
    const QString key = name.toCaseFolded();
    // `present` holds the target's files and every name already decided, so each name is looked at
    // once and a cycle of needs ends.
    if (present.contains(key)) continue;
    const std::vector<const PackageSearch::Found*> held = source.named(key);
    if (held.empty()) {
      // Keyed by needer plus name, so a package that lists the same missing name twice is reported
      // once.
      if (!told.contains(neededBy + key)) plan.missing << neededBy + QStringLiteral(" needs ") + name;
      told.insert(neededBy + key);
      continue;
    }
    const PackageSearch::Found& found = *held.front();
    const QString fileName = QFileInfo(found.path).fileName();
    const Route* route = routeFor(fileName.toLower());
    const std::optional<UnrealPackage> package = UnrealPackageReader::read(found.path);
    // Set before the refusal checks, so a refused name is neither tried nor reported again by a
    // later needer.
    present.insert(key);  // decided once, whatever is decided
    if (!route || !route->folder || !package) {
      plan.refused << found.relativePath + QStringLiteral(" (") + from +
                          QStringLiteral(") is not a readable package the routing table places");
      continue;
    }
    const QString relative = QString::fromUtf8(route->folder + 1) + QLatin1Char('/') + fileName;
    // A file of that path the game does not find (off its search paths) is not replaced by another version.
    if (const std::optional<UnrealPackage> there =
            UnrealPackageReader::read(to + QLatin1Char('/') + relative);
        there && there->guid != package->guid) {
      plan.refused << relative + QStringLiteral(" is in ") + to + QStringLiteral(" with another GUID");
      continue;
    }
    plan.copies.push_back(
        {found.path, relative, neededBy, static_cast<uint64_t>(QFileInfo(found.path).size())});
    // The copied package's own needs are queued under its new path in the target, which becomes
    // the needer shown.
    for (const QString& needed : needsOf(found.path, package)) open.emplace_back(relative, needed);
  }
  return plan;
}

QString bring(const Plan& plan, const QString& runName, RunObserver& observer) {
  if (plan.copies.empty()) return {};
  RunDestinations destinations(plan.to, runName, observer);
  destinations.holdAll({plan.to});
  if (const QString why = destinations.whyUnusable(plan.to); !why.isEmpty()) return why;
  BackupJournal* journal = destinations.journalFor(plan.to);
  journal->keepAdditions();
  try {
    InstallTransaction transaction(destinations.held(plan.to), journal);
    for (const Copy& copy : plan.copies) {
      // plan() always builds relativePath as folder, slash, file name, so the first slash splits
      // the subfolder from the name.
      const qsizetype cut = copy.relativePath.indexOf(QLatin1Char('/'));
      const InstallTransaction::Staged staged =
          transaction.stage(copy.relativePath.left(cut), copy.relativePath.mid(cut + 1));
      FileOperations::copyInto(copy.from, staged.folder, staged.stagedName, copy.size);
    }
    // A non-empty result means the target's path no longer leads to the held folder; the
    // uncommitted transaction then removes its staged files.
    const QString movedAway = transaction.commit();
    destinations.removeFoldersLeftEmpty();
    return movedAway;
  } catch (const NumberedError& error) {
    // Folders made for staging are cleared on failure too, so a failed bring leaves no empty
    // folders behind.
    destinations.removeFoldersLeftEmpty();
    return destinations.shownText(error.description());
  }
}

}  // namespace PackageBring
