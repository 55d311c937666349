/*
 * Turns the uninstall's plans of every game folder into what the redirect folder loses or gets
 * made again, then carries that out as one step. plan() gathers, for each package file name, the
 * add-on's GUID, the first put-back and whether any folder keeps a version, and then takes only
 * the .uz copies that decode to that GUID. carryOut() records every removal in the journal, moves
 * the files into the run's backup, and remakes put-back versions through RedirectCopies. On a
 * NumberedError it moves the files back and deletes that backup folder.
 */
#include "engine/install/redirect_uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/install/redirect_copies.h"
#include "engine/numbered_error.h"
#include "engine/package/package_check.h"
#include "engine/package/unreal_package.h"

namespace RedirectUninstall {
namespace {

// What the uninstall did to one package name, over every folder.
struct PackageFate {
  // Set again by every step of the same name, so the last step read wins.
  QString guid;           // the add-on's version
  QString putBackPath;    // below the game folder where an older version came back
  QString putBackFolder;  // that game folder
  bool kept = false;      // some folder keeps a version of it
};

// The .uz files of `redirect` by the package file name they stand for, in lower case.
QHash<QString, QString> uzFilesOf(const QString& redirect) {
  QHash<QString, QString> files;
  // The size test skips a file named only ".uz", so no empty key is stored; when two names differ
  // only in letter case, the one listed later holds the key.
  for (const QString& name : QDir(redirect).entryList(QDir::Files | QDir::Hidden))
    if (name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive) && name.size() > 3)
      files.insert(name.chopped(3).toLower(), name);
  return files;
}

}  // namespace

Plan plan(const QString& redirect, const std::vector<AddonUninstall::Plan>& uninstalled) {
  using Action = AddonUninstall::Action;
  Plan planned;
  planned.redirect = redirect;
  QHash<QString, PackageFate> fates;  // package file name, lower case
  for (const AddonUninstall::Plan& folder : uninstalled)
    for (const AddonUninstall::Step& step : folder.steps) {
      const QString name = QFileInfo(step.path).fileName();
      // Steps with no GUID, and files that are not packages, cannot be matched to a .uz copy.
      if (step.guid.isEmpty() || !UnrealPackageReader::isPackageName(name)) continue;
      PackageFate& fate = fates[name.toLower()];
      fate.guid = step.guid;
      // Only the first put-back counts: a package put back in several folders is remade from the
      // first folder listed.
      if (step.action == Action::PutBack && fate.putBackPath.isEmpty()) {
        fate.putBackPath = step.path;
        fate.putBackFolder = folder.folder;
      }
      if (step.action == Action::KeepChanged || step.action == Action::KeepWrittenLater) fate.kept = true;
    }
  const QHash<QString, QString> uz = uzFilesOf(redirect);
  for (auto fate = fates.cbegin(); fate != fates.cend(); ++fate) {
    const QString file = uz.value(fate.key());
    if (file.isEmpty()) continue;
    QString why;
    const std::optional<UnrealPackage> inside =
        PackageCheck::packageInUzFile(redirect + QLatin1Char('/') + file, why);
    // A copy that does not decode, or holds another GUID, is not the add-on's and stays.
    if (!inside || inside->guidText() != fate->guid) {
      planned.notes << redirect + QLatin1Char('/') + file +
                           QStringLiteral(
                               " is not the uninstalled add-on's version: left in the redirect folder");
      continue;
    }
    if (fate->kept) {
      planned.notes << redirect + QLatin1Char('/') + file +
                           QStringLiteral(" stays: a game folder keeps its package");
      continue;
    }
    planned.remove << file;
    // Only one game folder is read for remakes: the first fate with a put-back sets it, which
    // follows QHash's order, and a put-back from any other folder has its copy removed without a
    // remake.
    if (!fate->putBackPath.isEmpty() &&
        (planned.gameFolder.isEmpty() || planned.gameFolder == fate->putBackFolder)) {
      planned.gameFolder = fate->putBackFolder;
      planned.remake << fate->putBackPath;
    }
  }
  // Sorting gives a fixed order whatever order the hash yielded.
  planned.remove.sort();
  planned.remake.sort();
  return planned;
}

Done carryOut(const Plan& plan, const QString& runName) {
  Done done;
  // Remakes are only planned beside removals, so an empty remove list means nothing to do.
  if (plan.remove.isEmpty()) return done;
  DestinationFolder folder(plan.redirect, DestinationFolder::Kind::Redirect);
  if (const QString why = folder.whyNotUsable(); !why.isEmpty()) {
    done.failed = why;
    return done;
  }
  folder.shareBackups();
  BackupJournal journal(folder.root(), runName);
  journal.keepAdditions();  // the copies made again are taken back by --undo too
  std::vector<QString> moved;
  try {
    std::vector<BackupJournal::Step> steps;
    for (const QString& file : plan.remove)
      steps.push_back({file, BackupJournal::Change::Replaced, std::nullopt});
    // The journal lists every removal before the first rename, so --undo knows of each moved file.
    journal.record(steps);
    for (const QString& file : plan.remove) {
      const QString from = folder.root() + QLatin1Char('/') + file;
      if (std::rename(QFile::encodeName(from).constData(),
                      QFile::encodeName(journal.backupPathOf(file)).constData()) != 0)
        throw errorFromErrno(errno, from, false);
      // `moved` holds exactly the files now in the backup, which the rollback returns.
      moved.push_back(file);
    }
    if (!plan.remake.isEmpty()) {
      std::vector<PackageGuard::ReadFile> packages;
      for (const QString& path : plan.remake) {
        PackageGuard::ReadFile& file = packages.emplace_back();
        file.relativePath = path;
        file.package = UnrealPackageReader::read(plan.gameFolder + QLatin1Char('/') + path, &file.why);
      }
      const RedirectCopies::Outcome copied = RedirectCopies(folder, &journal).copy(plan.gameFolder, packages);
      // A partial remake is turned into a NumberedError so that the same rollback runs.
      if (!copied.whole) throw NumberedError(ErrorNumber::PathFileAccess, copied.cause);
      done.remade = static_cast<int>(copied.named.size());
    }
  } catch (const NumberedError& error) {
    // Files are moved back in reverse order; a failed rename here is not reported.
    for (auto file = moved.rbegin(); file != moved.rend(); ++file)
      std::rename(QFile::encodeName(journal.backupPathOf(*file)).constData(),
                  QFile::encodeName(folder.root() + QLatin1Char('/') + *file).constData());
    QDir(BackupJournal::backupFolderOf(folder.root()) + QLatin1Char('/') + journal.runName())
        .removeRecursively();
    // Counts are cleared so a failed run reports no removals or remakes.
    done = {};
    done.failed = error.description();
    return done;
  }
  done.removed = static_cast<int>(moved.size());
  return done;
}

}  // namespace RedirectUninstall
