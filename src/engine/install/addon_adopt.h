#pragma once

#include <QString>
#include <QStringList>

// Records an archive installed before the folder had a ledger (by hand, or by an older program) as
// an add-on of the folder, so that it can be uninstalled: each of its entries with a known ending
// is looked for where an install would have put it, in any letter case, and counts as the
// archive's when its size and SHA-1 match. What does not match is said and left out; nothing in
// the folder is changed but its ledger.
class AddonAdopt {
 public:
  struct Result {
    QString failed;       // why nothing was recorded (the archive cannot be read, the folder is gone…)
    QStringList adopted;  // paths below the game folder now listed as the archive's
    QStringList missing;  // "PATH: why" for each entry not found as the archive has it
  };
  // What adopting would record, read only (a dry run).
  static Result plan(const QString& archive, const QString& gameFolder);
  // Records it, as a run of its own named after `runName` (a date and time, as a run's), so that
  // --undo takes the adoption back.
  static Result adopt(const QString& archive, const QString& gameFolder, const QString& runName);
};
