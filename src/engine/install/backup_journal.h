#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/file_identity.h"

class FolderLedger;

// What one run did to one destination, so that it can be undone: the files it added, and the files
// it replaced, each old file kept in `<destination>/Vorlund-Backup/<run>/` under its path below the
// destination. `journal.txt` in that folder lists every file as "added PATH" or "replaced PATH".
// The folder is made at the first file the run replaces, once, under a name no other run has
// (two runs in one second get "<run>" and "<run>-2"); a run that replaces nothing writes nothing.
// The journal is written before the files are moved, so an interrupted run can be undone too.
// Each line also holds, after a tab, the identity of the file the run left at that path
// (FileIdentity::text()): undo touches a file only while it is still that file. Journals written
// before identities were kept have none; their files are undone as before.
class BackupJournal {
 public:
  static constexpr int kRunsKept = 10;

  // `destination` is where the run writes (its held folder); `runName` names the run's folder (a
  // date and time, so that names sort as runs happened: newRunName()).
  BackupJournal(QString destination, QString runName);
  // The name of a run that begins now: its local date and time, "yyyy-MM-dd_HH-mm-ss".
  static QString newRunName();

  // What an install into the destination does to one file (a path below the destination).
  enum class Change { Added, Replaced, AlreadyOurs };
  struct Step {
    QString path;
    Change change;
    std::optional<FileIdentity> installed;  // the file the run puts at `path`
  };

  // Records the steps of one archive before they are carried out. A path this run already wrote
  // becomes AlreadyOurs (the first original stays the one kept). Writes the journal when the run
  // has replaced anything so far. Raises a NumberedError when it cannot.
  void record(std::vector<Step>& steps);
  // Writes the journal even when the run only adds files (a copy of packages between game folders,
  // which --undo must be able to take back), not only once it replaces one.
  void keepAdditions() { keepAdditions_ = true; }
  // Makes the run's folder and its journal now, with what was recorded so far (nothing, perhaps):
  // for an operation that may change only the ledger (an uninstall whose files were all kept, an
  // adopt), so that --undo takes back exactly that change and reaches no further back.
  void keepRunNow();
  // Takes back the record of steps that were undone (their archive failed to install).
  void forget(const std::vector<Step>& steps);
  // Where the file at `path` is kept while this run replaces it.
  QString backupPathOf(const QString& path) const;
  // The run's folder name below the backups folder (known once the folder is made).
  const QString& runName() const { return runName_; }
  // The destination's ledger of add-ons, which this run's folder keeps a copy of (for undo) and
  // whose kept files the rotation of old runs leaves alone. A run with a ledger keeps a journal
  // for added files too.
  void setLedger(FolderLedger* ledger);
  // Where a file this run wrote and now replaces again is kept, for the ledger (it belongs to an
  // add-on the run installed before): below the backups folder, its folders made.
  QString keepStacked(const QString& path);

  struct Undone {
    QString run;            // the run's folder name
    int removed = 0;        // added files removed
    int restored = 0;       // replaced files put back
    QString refused;        // why nothing was undone (a symlink or special file in the backup…)
    QStringList notUndone;  // "PATH: why" for each file that could not be removed or put back
  };
  // What undoNewest() would take back in `destination`, read without changing anything; none when
  // the folder holds no run.
  struct Newest {
    QString run;              // the run's folder name
    int added = 0;            // files it added: undo removes them
    int replaced = 0;         // files it replaced or took away: undo puts them back
    QStringList installed;    // the add-ons it listed in the folder (installed or adopted)
    QStringList uninstalled;  // the add-ons it took off the folder's list
    QString unreadable;       // why its journal cannot be read; empty when it can
    // "the uninstall of Foo.zip", "the run that installed A.zip, B.zip", "the run of <run>".
    QString shown() const;
  };
  static std::optional<Newest> describeNewest(const QString& destination);
  // Undoes the newest run recorded in `destination`; false when there is none. The backup goes
  // only when every file of it was undone; otherwise it stays, listing only what is left to undo.
  // A backup that holds anything but folders and regular files (a symlink, a device, a FIFO) is
  // refused whole and nothing is touched. The game folder is walked without following a link
  // below it (but for a type folder the user linked to another disk, as installs allow), and a
  // file that is no longer the one the run left is kept and named. An install into the folder
  // holds it while it runs: undo waits for it, or with `wait` false says so and does nothing.
  static bool undoNewest(const QString& destination, Undone& undone, bool wait = true);
  // The folder that holds the runs of a destination.
  static QString backupFolderOf(const QString& destination);

 private:
  QString runFolder() const;
  void write();
  void makeRunFolder();
  void removeOldRuns(int backupsFd) const;

  QString destination_;
  QString runName_;
  FolderLedger* ledger_ = nullptr;
  int stacked_ = 0;             // files kept by keepStacked() so far
  bool keepAdditions_ = false;  // the journal is written for added files alone
  bool folderMade_ = false;
  struct Line {
    QString path;
    Change change;
    std::optional<FileIdentity> installed;
  };
  std::vector<Line> lines_;  // in the order they happened
  size_t written_ = 0;       // lines_ in the journal file so far
  bool rewrite_ = false;     // a line written changed or went: the file is written whole next
  QHash<QString, Change> known_;
};
