#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "engine/files/file_identity.h"
#include "engine/ledger/addon_ledger.h"

// The ledger of one game folder while a run changes it, whole or not at all: each new version is
// written in full beside the ledger, under a private name that says which process wrote it and for
// which run, before the files it lists get their names; it takes the ledger's place once they
// have them. A version left behind by a process that ended settles the next time the folder's
// ledger is opened: an install's takes its place when every file of the add-on it adds is there as
// recorded, and is dropped otherwise; an uninstall's is handed to the caller, who takes the
// uninstall back.
//
// The installs of a run are not written as whole versions, which would cost the size of the
// ledger for each archive: each add-on's lines are appended to the run's additions beside the
// ledger before its files get their names, marked named once they have them, and the ledger takes
// them all at the end of the run (finish()). Additions an ended process left are taken the same way
// the next time the folder's ledger is opened: each one named, and the last one when every file of
// it is there as recorded.
class FolderLedger {
 public:
  enum class Change { Install, Uninstall };

  // The ledger of `gameFolder`, which the caller holds (no other run of ours writes there). What
  // an ended uninstall left stays for an uninstall to settle: one opens it with `settlesUninstalls`
  // and takes those uninstalls back (unfinishedUninstalls()).
  explicit FolderLedger(QString gameFolder, bool settlesUninstalls = false);
  // The ledger of `gameFolder` read as the next writer would leave it, writing nothing: what an
  // ended process left beside it is only seen (a version whose add-on was named whole, the
  // additions whose files got their names). For plans, dry runs and listings; never staged on.
  struct ReadOnly {};
  FolderLedger(QString gameFolder, ReadOnly);
  ~FolderLedger();
  FolderLedger(const FolderLedger&) = delete;
  FolderLedger& operator=(const FolderLedger&) = delete;

  // Why the folder's ledger cannot be kept (it is damaged): nothing is recorded there then.
  const QString& why() const { return why_; }
  bool usable() const { return ledger_.has_value(); }
  const AddonLedger& ledger() const { return *ledger_; }

  // Writes the ledger with `change` made to it beside the ledger, for the run whose backup is
  // `runName`. Two runs may install into one folder at once: the ledger is read again here, and
  // no other run of ours stages a version until this one is committed or dropped. False (nothing
  // staged) when the ledger cannot be read any more. Raises a NumberedError when it cannot be written.
  bool stage(const std::function<void(AddonLedger&)>& change, Change kind, const QString& runName);
  // Adds the install of `addon` by the run `runName` to the run's additions, and to ledger() at
  // once. Raises a NumberedError when it cannot be written.
  void stageInstall(const AddonLedger::Addon& addon, const QString& runName);
  // The version staged becomes the ledger; an addition staged is marked named.
  void commit();
  // The version or the addition staged goes; the ledger stays as it was.
  void drop();
  // The run's additions become the ledger file (at the latest when this object goes). Raises a
  // NumberedError when it cannot be written: the additions then stay, to be settled next time.
  void finish();

  // Keeps a copy of the ledger as it is now in `runFolder`, so that undoing that run can bring it
  // back. A folder without a ledger gets an empty one.
  void keepCopyIn(const QString& runFolder) const;
  // After a run was undone whole: the ledger as it was before it, if the run kept a copy.
  static void restoreCopyFrom(const QString& runFolder, const QString& gameFolder);

  // The uninstalls an ended process left half done here: their run folders' names.
  const QStringList& unfinishedUninstalls() const { return unfinishedUninstalls_; }
  // Settles what ended runs left of the ledger of `gameFolder`, reading no more of it: returns the
  // uninstalls they left half done, for the caller to take back (with `uninstalls`; otherwise
  // their versions stay for an uninstall to settle).
  static QStringList settleIn(const QString& gameFolder, bool uninstalls = true);

  // The digest of a file's bytes of the kind `like` is (a SHA-1 in hex for a line an older version
  // wrote, a FileDigest otherwise); empty when it cannot be read.
  static QByteArray digestOf(const QString& path, const QByteArray& like = QByteArray());

 private:
  FolderLedger(QString gameFolder, bool settlesUninstalls, bool reads);
  void settleLeftovers();
  // Takes the lock on the backups folder that orders the runs' versions; false when it cannot open it.
  bool lock();

  QString gameFolder_;
  bool settlesUninstalls_;
  std::optional<AddonLedger> ledger_;
  QString why_;
  void unlock();

  QString staged_;                         // the private name of the version written and not yet in place
  int lockFd_ = -1;                        // the backups folder, locked while a version is staged
  std::optional<FileIdentity> committed_;  // the ledger file as this object last put it in place
  bool stale_ = false;                     // ledger_ holds a change not (yet) in the file
  QStringList unfinishedUninstalls_;

  // The run's additions: its file (made at the first), where the addition staged began in it, and
  // whether one is staged, and any not yet in the ledger file.
  void appendToAdditions(const QByteArray& text);
  void mergeAdditions(const QString& path, bool ofThisProcess);
  QString additions_;
  int additionsFd_ = -1;
  qint64 additionsSize_ = 0;
  bool additionStaged_ = false;
  bool additionsPending_ = false;
};
