#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/backup_journal.h"
#include "engine/destination_folder.h"
#include "engine/install_transaction.h"
#include "engine/network_prestage.h"
#include "engine/package_guard.h"
#include "engine/routing_plan.h"
#include "engine/run_settings.h"

class RunObserver;

// Where a run stands: the archive at hand, the destination of the pass, and the like. The windows
// show parts of it; nothing outside the run changes it.
struct RunState {
  QString currentArchive;
  QString currentName;
  QString currentFolder;  // ends in "/"
  QString destination;
  QString archiveFolder;  // as the archive step uses it: ending in "/" once it ran
  QString logName;
  QString umodFile;
  QString umodFolder;
  bool lastPass = false;
  bool nestedFound = false;
  int16_t fileIndex = 0;
  int16_t fileCount = 0;
};

// One installation run: a local pass when local installation is on, then one pass per network
// folder. Each pass hands the zip archives of the source to routing, which extracts every entry
// with a known game-file ending into its subfolder of the destination, installs archives found
// inside it (the Temp pass), writes the archive's log line and, in the last pass, moves, deletes or
// copies the source archive. An archive goes into a destination whole or not at all (an
// InstallTransaction), and what it says it did (lines, counters, log) is said once it is in. An
// archive that failed in any destination stays in the source.
class InstallRun {
 public:
  InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer);

  // The whole run. A failure that leaves a pass leaves the run as a NumberedError.
  void run();

  // Routes one archive into `destination`, as a pass does; in the last pass the archive step
  // follows. Returns false when the archive could not be installed whole.
  bool installArchive(const QString& archive, const QString& destination, bool lastPass);

  // Called on the copying thread before the copies of an archive for a network folder are begun,
  // while the local pass goes on: tests pause the run there to change the world beneath it.
  void setBeforeNetworkCopy(std::function<void(const QString& archive, const QString& folder)> seam) {
    beforeNetworkCopy_ = std::move(seam);
  }

  // Asks the run to end at the next archive boundary (never inside an archive's destination).
  // Safe to call from another thread.
  void requestStop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  // Moves, deletes or copies the current archive as the archive mode says. Returns why it could
  // not, or nothing when it did (or had nothing to do).
  QString archiveSourceFile();

  const RunState& state() const { return state_; }
  const SessionTotals& totals() const { return totals_; }
  const RunSettings& settings() const { return settings_; }

  // Whether a file of the source is an archive this run installs: zip, 7z and rar archives, and
  // umod packages when umods are to be installed.
  bool isArchiveName(const QString& name) const;
  // How deep archives inside archives may go.
  static constexpr int kMaxNesting = 8;
  // The pause after a step of the archive step, after a pass, and after a readme was opened.
  static constexpr int kPause = 500;

 private:
  void installLocal();
  void installNetwork();
  void runPass();
  void passEnd();
  bool headOfListLoop();
  void listByIndexLoop();
  void entryStep();
  QStringList listing();
  QString sourceFolderOfRun() const;
  void holdDestinations();
  DestinationFolder& held(const QString& destination);
  QString whyUnusable(const QString& destination);
  void markGone(const QString& destination, const QString& why);
  QString shownText(const QString& text) const;

  bool extractArchive();
  bool finishSourceArchive(const QString& archive, bool whole);
  bool packagesAllowCommit(const QString& archive);
  void sayNeedsWithoutInstalling(const std::vector<PlannedEntry>& plan);
  QStringList routeEntries();
  void writePlanned(const std::vector<PlannedEntry>& plan, QStringList& innerArchives);
  struct EntryTarget;
  EntryTarget targetOf(const ArchiveEntry& entry, const Route& route, QString& innerFolder);
  static void writeEntry(const ArchiveEntry& entry, const EntryTarget& target, ArchiveReader& reader,
                         const std::function<void(uint64_t)>& written);
  void reportEntry(const ArchiveEntry& entry, const Route& route, const EntryTarget& target, bool written,
                   QStringList& innerArchives);
  void prestageNetworkCopies(const QString& archive);
  void adoptNetworkCopies(const std::vector<PlannedEntry>& plan);
  void routeUmodFile(const ArchiveEntry& entry, ArchiveReader& reader);
  void installUmod(const QString& package);
  void refuseUnsafeNames(const std::vector<ArchiveEntry>& entries, bool storedPaths);
  bool extractTempFolder(const QStringList& innerArchives, int depth);
  void reportFailure(const QString& archive, int number, const QString& cause);
  void showReadme(const QString& name);
  void noteLogName();
  void useDestination(const QString& destination);

  void syncDestinations();
  void moveArchive();
  void deleteArchive();
  void copyArchive();

  RunSettings settings_;
  SessionTotals totals_;
  RunObserver& observer_;
  RunState state_;
  // Every destination, held from the start of the run: all that is written goes below these.
  std::map<QString, std::unique_ptr<DestinationFolder>> destinations_;
  PackageGuard packages_;            // what the packages of each archive mean for each destination
  std::map<QString, QString> gone_;  // destinations that cannot take add-ons for the rest of the run, and why
  bool skippedTold_ = false;         // the source folder's entries passed over were named
  std::function<void(const QString&, const QString&)> beforeNetworkCopy_;
  std::unique_ptr<ArchiveReader> reader_;        // the archive being routed
  std::unique_ptr<ArchiveReader> readmeReader_;  // text files for the viewer, read beside the routing
  // What a source archive says it did, held back until it is installed in the destination.
  struct Report {
    QStringList lines;                             // statistics lines
    std::vector<int16_t SessionTotals::*> counts;  // counters to raise
    QStringList logNames;                          // history log lines, the source archive's first
  };
  // A file the local pass installed from a source archive's entry, as it was once in place: a
  // network pass copies it instead of decompressing the entry again while both are unchanged.
  struct InstalledFile {
    QString path;
    QString entryName;  // the entry it came from, as listed: an archive replaced meanwhile lists others
    uint32_t entryCrc;
    struct stat identity;
  };
  const InstalledFile* unchangedLocalCopy(const ArchiveEntry& entry) const;
  void rememberLocalCopies(const QString& archive);

  QSet<QString> failed_;                     // archives not installed whole in some destination
  QHash<QString, QStringList> installedIn_;  // the destinations each source archive went into whole
  std::map<QString, std::unique_ptr<BackupJournal>> journals_;  // per destination
  std::unique_ptr<InstallTransaction> transaction_;  // the source archive at hand in its destination
  Report report_;
  std::map<QString, std::map<uint64_t, InstalledFile>> localCopies_;  // source archive -> entry index -> file
  // A file written here from an entry of the source archive at hand.
  struct WrittenFile {
    ArchiveEntry entry;
    QString path;       // where it is once named
    QString subfolder;  // the routing table's folder for it ("Maps")
    QString name;       // as the archive names it
  };
  std::vector<WrittenFile> writtenHere_;
  // Copies for the network passes, made while the local pass goes on (when there are any).
  std::unique_ptr<NetworkPrestage> prestage_;
  std::map<uint64_t, InstallTransaction::Staged> networkCopies_;  // entry index -> its copy, made ahead
  QString runName_;                                               // names this run's backups
  int nestingDepth_ = 0;       // 0: the source archive; 1 and more: archives found inside it
  int16_t passInstalled_ = 0;  // source archives installed whole in this pass
  QString lastCause_;          // why the last archive that failed could not be installed
  std::atomic<bool> stopRequested_{false};
};
