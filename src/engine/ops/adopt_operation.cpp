/*
 * Adopts one archive into each game folder. plan() stores one AddonAdopt result per folder,
 * carryOut() adopts in each folder under a single run name, and said() turns either set of results
 * into the outcome's lines and problems. description() reports the planned results worded as a dry
 * run.
 */
#include "engine/ops/adopt_operation.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <utility>

#include "engine/install/backup_journal.h"

AdoptOperation::AdoptOperation(GameFolders folders, QString archive)
    : folders_(std::move(folders)), archive_(std::move(archive)) {}

void AdoptOperation::plan(const OperationProgress& progress) {
  planned_.clear();
  int done = 0;
  for (const QString& folder : folders_.folders) {
    // An empty Result for a non-file archive keeps planned_ matched by index to folders_.folders.
    planned_.push_back(QFileInfo(archive_).isFile() ? AddonAdopt::plan(archive_, folder)
                                                    : AddonAdopt::Result{});
    if (progress) progress(++done, static_cast<int>(folders_.folders.size()));
  }
}

OperationOutcome AdoptOperation::said(const std::vector<AddonAdopt::Result>& results, bool dry) const {
  OperationOutcome outcome;
  // A non-file archive gives this one problem and no folder lines, whatever the results hold.
  if (!QFileInfo(archive_).isFile()) {
    outcome.problems << archive_ + QStringLiteral(": not a file");
    outcome.failed = true;
    return outcome;
  }
  for (size_t i = 0; i < results.size(); ++i) {
    // results[i] belongs to the i-th folder, because plan() and carryOut() both push in folder
    // order.
    const QString& folder = folders_.folders[static_cast<qsizetype>(i)];
    const AddonAdopt::Result& result = results[i];
    for (const QString& missing : result.missing) outcome.problems << folder + QStringLiteral(": ") + missing;
    // A failed folder still names its missing files first, then marks the outcome failed and gets
    // no count line.
    if (!result.failed.isEmpty()) {
      outcome.problems << folder + QStringLiteral(": not adopted: ") + result.failed;
      outcome.failed = true;
      continue;
    }
    // Missing files fail the outcome even though the folder's adopted count is still reported.
    outcome.failed = outcome.failed || !result.missing.isEmpty();
    // Only the dry description lists each adopted path, indented by two spaces.
    if (dry)
      for (const QString& path : result.adopted) outcome.lines << QStringLiteral("  ") + path;
    outcome.lines << QStringLiteral("%1: %2 %3: %4 file(s)")
                         .arg(folder, dry ? QStringLiteral("would adopt") : QStringLiteral("adopted"),
                              QFileInfo(archive_).fileName())
                         .arg(result.adopted.size());
  }
  return outcome;
}

OperationOutcome AdoptOperation::description() const { return said(planned_, true); }

OperationOutcome AdoptOperation::carryOut(const OperationProgress& progress) {
  std::vector<AddonAdopt::Result> results;
  if (QFileInfo(archive_).isFile()) {
    // One run name is made per call and passed to the adoption in every folder.
    const QString runName = BackupJournal::newRunName();
    int done = 0;
    for (const QString& folder : folders_.folders) {
      results.push_back(AddonAdopt::adopt(archive_, folder, runName));
      if (progress) progress(++done, static_cast<int>(folders_.folders.size()));
    }
  }
  return said(results, false);
}
