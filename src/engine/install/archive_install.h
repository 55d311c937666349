#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/install/install_transaction.h"
#include "engine/install/package_guard.h"
#include "engine/install/routing_plan.h"
#include "engine/install/run_settings.h"

class BackupJournal;
class FolderLedger;
class DestinationFolder;
class DestinationWatch;
class NetworkPrestage;
class RunObserver;

// A file the local pass installed from a source archive's entry, as it was once in place: a
// network pass copies it instead of decompressing the entry again while both are unchanged.
struct InstalledFile {
  QString path;
  QString entryName;  // the entry it came from, as listed: an archive replaced meanwhile lists others
  uint32_t entryCrc;
  struct stat identity;
};

// A file written into the destination from an entry of a source archive.
struct WrittenFile {
  ArchiveEntry entry;
  QString path;       // where it is once named
  QString subfolder;  // the routing table's folder for it ("Maps")
  QString name;       // as the archive names it
};

// One archive into one destination, whole or not at all. Every entry with a known ending is staged
// in the archive's transaction (on two lanes when that pays) and said in the archive's order once
// it is written; a umod package's files go where it says; archives found inside it are installed by
// child installs in the same transaction; and once all of it is staged, its Unreal packages are
// judged and the transaction is committed. What it adds to the statistics list, the totals and the
// history log is handed back in the outcome, for the run to say once the archive is in.
class ArchiveInstall {
 public:
  // What the run lends the install: the destination and the run's shared parts, which the install
  // reads or adds to but never keeps.
  struct Context {
    QString destination;                  // as the run names it
    DestinationFolder* folder = nullptr;  // held since the run began
    const RunSettings* settings = nullptr;
    RunObserver* observer = nullptr;
    PackageGuard* packages = nullptr;
    // The destination's backup journal, made the first time a run asks (what an interrupted run left
    // in the destination goes then).
    std::function<BackupJournal*()> journal;
    // The destination's ledger of add-ons (none: not kept there), and the source archive's id as
    // an add-on (the SHA-1 of its bytes), asked for when the archive's files are named.
    std::function<FolderLedger*()> ledger;
    std::function<QByteArray()> addonId;
    // A text with every folder the run holds written as its path.
    std::function<QString(const QString&)> shownText;
    // For a network destination: the files the local pass installed from this archive, by entry
    // index, copied instead of decompressed again while unchanged; and the copies made of them while
    // the local pass went on.
    const std::map<uint64_t, InstalledFile>* localCopies = nullptr;
    NetworkPrestage* prestage = nullptr;
    // For a network destination: told each time the folder answered (a block written).
    DestinationWatch* watch = nullptr;
    // Other destinations that take the archive along with this one (servers): handed what is
    // staged once all of it is staged and judged, before the first name is given here. Returns why
    // the archive may not be named (nothing when it may).
    std::function<QString(const std::vector<InstallTransaction::StagedFile>&)> beforeNaming;
  };

  // What the install did.
  struct Outcome {
    bool whole = false;
    QString cause;      // why not, in words
    QString movedAway;  // the destination's path no longer leads to the folder held: why (nothing named)
    bool keptOutOfRun =
        false;          // its packages, or another destination, keep it out of every destination of the run
    QStringList lines;  // the statistics lines of what it installed
    std::vector<int16_t SessionTotals::*> counts;  // the counters it raises
    QStringList logNames;                          // its history-log lines, the source archive's first
    QString logName;                               // the source archive as the log names it
    std::vector<WrittenFile> written;              // the files written from the source archive's own entries
    std::vector<PackageGuard::ReadFile>
        packages;  // the Unreal packages it installed (its inner archives' too)
  };

  // How deep archives inside archives may go.
  static constexpr int kMaxNesting = 8;
  // The pause after a readme was opened.
  static constexpr int kPause = 500;

  ArchiveInstall(QString archive, Context context);
  ~ArchiveInstall();
  ArchiveInstall(const ArchiveInstall&) = delete;
  ArchiveInstall& operator=(const ArchiveInstall&) = delete;

  // Installs the archive; a transaction not committed is removed before this returns.
  Outcome run();

  // The same in two steps, for a run that works on the next archive in between: stage() writes
  // every file of the archive (and of archives inside it) under staged names and returns whether
  // all of it was; finish() names them (when all was staged) and says what the install did.
  bool stage();
  Outcome finish();
  // Between the two: starts putting what is staged on the disk while the run works on; says
  // from now on to `observer` (an install staged ahead said what it did to a recorder); and
  // looks the staged files' names up again, returning whether any name changed since they were
  // staged (files of another letter case arrived meanwhile).
  void syncInBackground();
  void reportTo(RunObserver& observer) { context_.observer = &observer; }
  bool namesChanged();

 private:
  // An archive found inside `parent`'s, one level deeper, in the same transaction.
  // `archive` is the file to read, `name` the archive as it is named and shown.
  ArchiveInstall(ArchiveInstall& parent, QString archive, QString name);

  bool routeThisArchive();
  bool installInnerArchives(const QStringList& innerArchives);
  bool commit();
  bool packagesAllow(const std::vector<PackageGuard::ReadFile>& files);
  void openTransaction();

  QStringList routeEntries();
  const Route* placeLibrary(const ArchiveEntry& entry);
  void readPackagesWithoutInstalling(const std::vector<PlannedEntry>& plan);
  void writePlanned(const std::vector<PlannedEntry>& plan, QStringList& innerArchives);
  struct EntryTarget;
  EntryTarget targetOf(const ArchiveEntry& entry, const Route& route, QString& innerFolder);
  static void writeEntry(const ArchiveEntry& entry, const EntryTarget& target, ArchiveReader& reader,
                         const std::function<void(uint64_t)>& written);
  void reportEntry(const ArchiveEntry& entry, const Route& route, const EntryTarget& target, bool written,
                   QStringList& innerArchives);
  void adoptNetworkCopies(const std::vector<PlannedEntry>& plan);
  const InstalledFile* unchangedLocalCopy(const ArchiveEntry& entry) const;
  void routeUmodFile(const ArchiveEntry& entry, ArchiveReader& reader);
  void writeDecoded(const ArchiveEntry& entry, ArchiveReader& reader,
                    const InstallTransaction::Staged& staged, const QString& outer);
  void installUmod(const QString& package);
  static void refuseUnsafeNames(const std::vector<ArchiveEntry>& entries, bool storedPaths);
  void showReadme(const QString& name);
  void reportFailure(int number, const QString& cause);

  bool dryRun() const { return context_.settings->dryRun; }
  // Whether its packages are read: for the guard, and for the redirect folder's copies.
  bool readsPackages() const {
    return context_.settings->checkPackages || !context_.settings->redirectFolder.isEmpty();
  }
  InstallTransaction* transaction() const { return root_->transaction_.get(); }
  Outcome& outcome() { return root_->outcome_; }

  const QString archive_;
  const QString
      name_;  // its name: its kind, and how the run names it (a dry run reads inner archives from memory)
  Context context_;
  ArchiveInstall* root_;  // the source archive's install (this one, for the source archive)
  int depth_ = 0;         // 0: the source archive; 1 and more: archives found inside it
  // The source archive's own: its transaction and what it did (children add to both).
  std::unique_ptr<InstallTransaction> transaction_;
  Outcome outcome_;
  bool stagedWhole_ = false;  // stage() staged all of it
  // A dry run's inner archives, in memory: open descriptors, and each one's path and name.
  std::vector<int> memoryFiles_;
  QHash<QString, QString> memoryNames_;
  // The Unreal packages it brings (its inner archives' too), as read before it is committed.
  std::vector<PackageGuard::ReadFile> readPackages_;

  std::unique_ptr<ArchiveReader> reader_;        // this archive, being routed
  std::unique_ptr<ArchiveReader> readmeReader_;  // its text files for the viewer, read beside the routing
  std::map<uint64_t, InstallTransaction::Staged> networkCopies_;  // entry index -> its copy, made ahead
  bool nestedFound_ = false;                                      // it holds archives to install
  QStringList innerArchives_;                                     // those archives, as written into Temp
};
