#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <set>

#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/ledger/folder_ledger.h"

class RunObserver;

// The game folders of one run. Each is opened once and held (DestinationFolder): everything the
// run writes goes below these handles. A folder that turns out not to take add-ons (no game
// folder, or no longer the folder the run began with) is gone for the rest of the run, and the user
// is told once. Each folder's backup journal is made at its first archive.
class RunDestinations {
 public:
  // `localFolder` is the run's local game folder (the others are network folders); `runName`
  // names the run's backups.
  RunDestinations(QString localFolder, QString runName, RunObserver& observer);

  // The run's redirect folder (none when empty): held as any destination, but any folder will do.
  void setRedirect(const QString& folder) { redirect_ = folder; }
  const QString& redirect() const { return redirect_; }

  // Opens every folder of the run, before anything is written.
  void holdAll(const QStringList& folders);
  // The folder held for `destination`, opened now when the run has not held it yet (a single
  // archive installed from outside a run).
  DestinationFolder& held(const QString& destination);
  // Why `destination` cannot take add-ons, or nothing when it can. A folder that fails this is
  // gone for the rest of the run; nothing is ever made in it.
  QString whyUnusable(const QString& destination);
  // Takes `destination` out of the run for `why` and tells the user once, in words; returns the
  // cause as the run names it from now on.
  QString markGone(const QString& destination, const QString& why);
  // Settles what a killed operation left in `destination`, once per run: before the run reads
  // anything there when it writes at all (a dry run does not), and at the latest with its journal.
  void settle(const QString& destination);
  // The add-ons the run installed become part of each folder's list, at its end.
  void finishLists();
  // The run keeps no list of add-ons in its folders (ledgerFor() gives none).
  void listNoAddons() { listsAddons_ = false; }
  // The destination's backup journal, made at its first archive of the run (the folder settled
  // first).
  BackupJournal* journalFor(const QString& destination);
  // The ledger of add-ons of a game folder of the run, opened with its journal; none for the
  // redirect folder, and none when the folder's ledger cannot be read (said once).
  FolderLedger* ledgerFor(const QString& destination);
  // Removes the folders the run made that are empty now that its work is over (in a folder given up
  // mid-run, say, where staged files went again).
  void removeFoldersLeftEmpty();
  // The name of the run's backups in each folder.
  const QString& runName() const { return runName_; }
  // A text of the run's (an error's description) with every held folder written as its path.
  QString shownText(const QString& text) const;

 private:
  const QString localFolder_;
  const QString runName_;
  QString redirect_;
  RunObserver& observer_;
  std::map<QString, std::unique_ptr<DestinationFolder>> folders_;
  std::map<QString, std::unique_ptr<BackupJournal>> journals_;
  std::map<QString, std::unique_ptr<FolderLedger>> ledgers_;
  std::set<QString> settled_;
  bool listsAddons_ = true;
  std::map<QString, QString> gone_;  // folders that cannot take add-ons for the rest of the run, and why
};
