#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/install/backup_journal.h"
#include "engine/install/naming_record.h"
#include "engine/ledger/addon_ledger.h"

class DestinationFolder;
class FolderLedger;

// The files one archive installs into one destination, whole or not at all. Each file is written
// under a hidden staged name in its target folder (on the destination's own file system); only when
// every file was written and checked does commit() put them all under their names, the files they
// replace moved into the run's backup first. A transaction that is not committed removes what it
// staged, and the destination is as it was. Names are matched as the game's home system does: an
// existing file or folder whose name differs only in letter case or Unicode composition is the
// one replaced or used; new names are written composed (NFC).
//
// Everything happens below the destination's held folder (DestinationFolder::root()); the paths
// it hands out for showing are written with the destination's configured path. No name of the
// program's own (its backups, its hidden files) is ever given to a file of an archive.
class InstallTransaction {
 public:
  InstallTransaction(const DestinationFolder& destination, BackupJournal* journal);
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // Where the reader writes a file for `name` in the destination's `subfolder`.
  struct Staged {
    QString folder;       // the target folder as it exists (made when missing), below the held folder
    QString stagedName;   // the hidden name to write under
    QString finalName;    // the name it gets at commit
    QString shownFolder;  // `folder` as the user knows it
  };
  // A later file for the same target replaces an earlier one of this transaction. A name of the
  // program's own (or one that could leave the destination) raises 321.
  Staged stage(const QString& subfolder, const QString& name);
  // A new folder of our own below the destination's Temp folder, for archives found inside
  // archives. It is removed with the transaction, committed or not.
  QString innerArchiveFolder();
  // Where the file staged for `target` (a folder and final name stage() gave) can be read.
  QString stagedPath(const QString& target) const;

  // A file given a name that an existing file has in another letter case takes over that file's
  // name (as the game's home system would). With this set, it keeps the name it was given and the
  // file of the other name is replaced (kept in the backup), so one name remains: for a web folder,
  // whose server tells names apart by letter case.
  void keepGivenNames() { keepGivenNames_ = true; }

  // What a commit lists in the destination's ledger: the archive is the add-on `addonId` (the SHA-1
  // of its bytes) named `addonName`; `guids` are the GUIDs of its packages as already read, by path
  // below the destination. Without a journal the ledger is not touched.
  struct LedgerEntry {
    FolderLedger* ledger = nullptr;
    QByteArray addonId;
    QString addonName;
    QHash<QString, QString> guids;
  };

  // Whether what is staged is the add-on `entry` names, listed in its ledger with exactly these
  // files, each still there as it left them and staged again with the same bytes: installing it
  // once more would change nothing but fill the backups. The staged files are not touched.
  bool sameAsListed(const LedgerEntry& entry);

  // The files will be listed in a ledger: the digest of each file whose writer gave none
  // (noteDigest) is taken in the background with the sync syncInBackground() starts.
  void hashForLedger() { hashForLedger_ = true; }
  // The digest (FileDigest) of the file staged at `stagedPath`, taken as it was written. Safe from
  // any thread.
  void noteDigest(const QString& stagedPath, const QByteArray& digest);

  // Staged files made ahead of their turn (on another thread, before earlier archives were named)
  // are adopted by the run: it gives the journal of its destination, and the names are looked up
  // again, since a file of another letter case may have arrived meanwhile.
  void setJournal(BackupJournal* journal) { journal_ = journal; }
  // Returns whether any file's final name (or whether it replaces one) changed.
  bool lookUpNamesAgain();
  // The name the file staged as `stagedName` gets at commit.
  QString finalNameOf(const QString& stagedName) const;
  // What is staged so far is on the disk (its file system was synced after it was written):
  // commit needs no sync of its own unless more is staged.
  void markOnDisk() { needsSync_ = false; }

  // Starts putting what is staged so far on the disk, on a thread of its own, while more is
  // written: the sync before the names are given then has less left to wait for. Once per
  // transaction; what it meets is left to that sync to report.
  void startSyncEarly();
  // Starts putting everything staged so far on the disk, on a thread of its own, once the whole
  // archive is staged: the run works on the next archive meanwhile. When it succeeds and nothing
  // is staged after it began, commit() makes no sync of its own; otherwise commit() syncs (and
  // reports what that sync meets).
  void syncInBackground();

  // A file staged so far: where it can be read now, the path it gets below the destination, and
  // the file it replaces there (empty when none).
  struct StagedFile {
    QString stagedPath;
    QString relativePath;
    QString replacedPath;
  };
  std::vector<StagedFile> stagedFiles() const;

  // Puts every staged file under its name, or raises a NumberedError and puts back what it did.
  // With `entry`, the ledger lists the add-on with its files, written whole with their names.
  // Right before the first name is given (after the sync, which can take seconds on a share), the
  // destination's path must still lead to the folder held: when it does not, nothing is named and
  // why is returned (the staged files stay, for the caller to discard). Empty once all is named.
  [[nodiscard]] QString commit(const LedgerEntry* entry = nullptr);
  // Removes what was staged and the folders this transaction made.
  void discard();

  // Removes what an interrupted run left in `destination`, at any depth (its backups included):
  // staged files, temporary files and inner-archive folders whose names say they are ours and
  // whose program is no longer running. Symlinks are not followed; nothing else is touched.
  static int removeLeftovers(const QString& destination);

  // Called after each rename a commit makes (a replaced file put aside, or a file named), counting
  // from 1 in this process: for tests that end the process there as a kill would. None by default.
  static void setAfterRename(std::function<void(int)> hook);

 private:
  struct File {
    QString folder;
    QString relativeFolder;  // as it is named below the destination
    QString stagedName;
    QString finalName;
    QString requestedName;  // as the archive names it
    QString replacedName;   // the existing file it replaces (its final name, or a twin's), or empty
    bool replaces() const { return !replacedName.isEmpty(); }
  };
  // The name a file asked for as `name` gets in `folder`, and the existing file it replaces there.
  std::pair<QString, QString> finalNameIn(const QString& folder, const QString& name);
  QString folderFor(const QString& subfolder);
  bool nameTakenMeanwhile();
  AddonLedger::Addon ledgerRecord(const std::vector<BackupJournal::Step>& steps,
                                  const std::vector<size_t>& replacedStep,
                                  const std::vector<QString>& stacked);
  void hashInBackground();
  void take(const LedgerEntry& entry);
  // What commit() works out on its way to the names, phase by phase.
  struct Naming {
    std::vector<BackupJournal::Step> steps;  // the journal's
    std::vector<size_t> ownStep;             // per file: its own step
    std::vector<size_t> replacedStep;        // per file: the step of the file it replaces
    std::vector<QString> stacked;            // per file: where the ledger keeps what it replaces
    std::vector<QString> planned;            // per file: where what it replaces is to be put aside
    std::vector<QString> asides;             // per file: where what it replaces was put aside
  };
  Naming journalSteps();
  void stageLedger(Naming& naming);
  void planAsides(Naming& naming);
  std::vector<NamingRecord::Name> namesOf(const Naming& naming) const;
  void nameAll(Naming& naming);
  void putAside(Naming& naming, size_t index);
  void undoMoves(const std::vector<File>& moved, const std::vector<bool>& replaced);

  const DestinationFolder& held_;
  QString destination_;     // the held folder's root
  BackupJournal* journal_;  // none in a run that keeps no backups
  FolderLedger* ledger_ = nullptr;
  QByteArray addonId_;
  QString addonName_;
  QHash<QString, QString> guids_;
  bool hashForLedger_ = false;
  std::thread backgroundHash_;
  std::mutex hashesMutex_;
  std::map<QString, QByteArray> hashes_;  // staged path -> digest, as written or by backgroundHash_
  QByteArray digestOf(const QString& stagedPath);
  QByteArray digestLike(const QString& stagedPath, const QByteArray& recorded);
  std::vector<File> files_;
  QHash<QString, size_t> byTarget_;          // folder + name key -> index in files_
  QHash<QString, size_t> byStagedName_;      // staged name -> index in files_
  QHash<QString, QString> folders_;          // subfolder key -> its path
  QHash<QString, QString> relativeFolders_;  // folder -> its path below the destination
  QStringList madeFolders_;                  // deepest last
  QStringList innerFolders_;
  bool keepGivenNames_ = false;
  bool needsSync_ = false;  // something was staged since the file system was last synced
  uint64_t staged_ = 0;     // files staged so far, counted for the background sync
  std::thread earlySync_;
  std::thread backgroundSync_;
  uint64_t backgroundCovers_ = 0;              // files staged when the background sync began
  std::atomic<bool> backgroundSynced_{false};  // and it succeeded
  void finishEarlySync();
};
