#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/file_identity.h"
#include "engine/install/archive_install.h"
#include "engine/install/destination_watch.h"
#include "engine/install/network_prestage.h"
#include "engine/install/package_guard.h"
#include "engine/install/remote_destinations.h"
#include "engine/install/run_destinations.h"
#include "engine/install/run_settings.h"

class RunObserver;

// One installation run: a local pass when local installation is on, then one pass per network
// folder. Each pass visits the source list and hands every archive to an ArchiveInstall into the
// pass's destination (whole or not at all); once it is in, the run says what it added (lines,
// counters, log) and, in the last pass, the archive step moves, deletes or copies the source
// archive. An archive that failed in any destination stays in the source.
class InstallRun {
 public:
  InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer);
  ~InstallRun();
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;

  // The whole run. A failure that leaves a pass leaves the run as a NumberedError.
  void run();

  // Installs one archive into `destination`, as a pass does; in the last pass the archive step
  // follows. Returns false when the archive could not be installed whole.
  bool installArchive(const QString& archive, const QString& destination, bool lastPass);

  // Called on the copying thread before the copies of an archive for a network folder are begun,
  // while the local pass goes on: tests pause the run there to change the world beneath it.
  void setBeforeNetworkCopy(std::function<void(const QString& archive, const QString& folder)> seam) {
    beforeNetworkCopy_ = std::move(seam);
  }
  // Called from another thread when a network folder has not answered for the run's network
  // timeout. The run cannot end the call it waits in; whoever started it decides what ends (a
  // terminal run exits, a window closes), with what progressSoFar() says.
  void setOnNetworkFolderGivenUp(std::function<void(const QString& folder, int seconds)> giveUp) {
    onGivenUp_ = std::move(giveUp);
  }
  // The session's totals and the archive folder as of the last file of the source done with; safe
  // to read from any thread.
  struct Progress {
    SessionTotals totals;
    QString archiveFolder;
  };
  Progress progressSoFar() const;

  // Asks the run to end at the next archive boundary (never inside an archive's destination).
  // Safe to call from another thread.
  void requestStop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  const SessionTotals& totals() const { return totals_; }
  const RunSettings& settings() const { return settings_; }
  // The archive folder as the archive step uses it: ending in "/" once the step ran.
  const QString& archiveFolder() const { return archiveFolder_; }

  // Whether a file of the source is an archive this run installs: zip, 7z and rar archives, and
  // umod packages when umods are to be installed.
  bool isArchiveName(const QString& name) const;
  // The pause after a step of the archive step and after a pass.
  static constexpr int kPause = 500;

 private:
  void installLocal();
  void installNetwork();
  void runPass();
  void countPass(const QStringList& names);
  void startAddonId(const QString& archive);
  QByteArray addonIdOf(const QString& archive);
  void passEnd();
  bool headOfListLoop(int count);
  void listByIndexLoop(int count);
  void visitListEntry(const QString& name, const QString& nextName = QString());
  void fileDone(bool archive);
  QStringList listing();
  QString sourceFolderOfRun() const;

  void holdDestinations();
  void addPackageDestination(const QString& folder);
  void openServers();
  QString stageOnServers(const std::vector<InstallTransaction::StagedFile>& files);
  void finishOnServers(const QString& archive, bool whole);
  void watchNetworkFolders();
  void sayPackageNeeds();
  void writeServerPackages(const PackageGuard::ServerPackages& server);

  bool installSourceArchive(const QString& archive, std::unique_ptr<ArchiveInstall> staged = nullptr,
                            const QString& nextName = QString());
  ArchiveInstall::Context contextFor(const QString& archive, RunObserver& observer);
  bool canWorkAhead(const QString& name);
  void workAhead(const QString& name);
  std::unique_ptr<ArchiveInstall> takeWorkAhead(const QString& name);
  bool finishSourceArchive(const QString& archive, const ArchiveInstall::Outcome& outcome);
  QString copyToRedirect(const QString& archive, const ArchiveInstall::Outcome& outcome, QStringList& lines);
  bool sourceUnchanged(const QString& archive);
  bool leaveChanged(const QString& archive, bool installedHere = false);
  QString whyNotReachedEverywhere(const QString& archive) const;
  QString archiveStep(const QString& archive, const QString& logName);
  void rememberLocalCopies(const QString& archive, const std::vector<WrittenFile>& written);
  void prestageNetworkCopies(const QString& archive, const std::vector<WrittenFile>& written);

  // A folder the run writes into, and what it is to the run.
  struct Destination {
    enum class Kind { Local, Network, Redirect, Server };
    QString folder;
    Kind kind = Kind::Local;
    // Its answers are watched while the run works there: it may be on a share. (A server's
    // session bounds its own waits.)
    bool watched() const { return kind == Kind::Network || kind == Kind::Redirect; }
  };
  // The destination of a pass, and whether the pass is the run's last (the archive step follows
  // each archive then).
  struct Pass {
    Destination destination;
    bool last = false;
    const QString& folder() const { return destination.folder; }
  };
  // Where a pass's destination is watched, when it is.
  DestinationWatch* watchOf(const Destination& destination) const {
    return destination.watched() ? watch_.get() : nullptr;
  }

  RunSettings settings_;
  SessionTotals totals_;
  RunObserver& observer_;
  Pass pass_;                     // the pass under way
  QString archiveFolder_;         // as the archive step uses it
  RunDestinations destinations_;  // every destination, held from the start of the run
  PackageGuard packages_;         // what the packages of each archive mean for each destination
  bool skippedTold_ = false;      // the source folder's entries passed over were named
  std::function<void(const QString&, const QString&)> beforeNetworkCopy_;
  std::function<void(const QString&, int)> onGivenUp_;
  // Watches the network folders' answers while the run works in one (a run with network folders).
  std::unique_ptr<DestinationWatch> watch_;
  mutable std::mutex progressMutex_;
  Progress progress_;  // as of the last file done with

  QStringList runDestinations_;  // every destination a pass of the run goes to
  // The network folders on servers (ssh:// addresses), kept out of settings_.networkFolders: they
  // take what the local pass installed, archive by archive.
  QStringList serverFolders_;
  std::unique_ptr<RemoteDestinations> servers_;
  // What the run knows of one source archive, from its first visit on.
  struct SourceArchive {
    std::optional<FileIdentity> identity;           // as the run first read it
    std::shared_future<QByteArray> addonId;         // its id as an add-on, taken on a thread of its own
    bool changed = false;                           // it changed since: named once
    bool failed = false;                            // not installed whole in some destination
    std::optional<QString> keptOutOfRun;            // its packages or a server keep it out of the run: why
    std::vector<Destination> installedIn;           // the destinations it went into whole
    bool redirected = false;                        // the redirect folder has its packages
    std::map<uint64_t, InstalledFile> localCopies;  // entry index -> the file the local pass wrote
  };
  // The record of `archive`, made at its first visit; none yet for find().
  SourceArchive& sourceArchive(const QString& archive) { return archives_[archive]; }
  const SourceArchive* findSourceArchive(const QString& archive) const;
  bool isKeptOutOfRun(const QString& archive) const;
  std::map<QString, SourceArchive> archives_;  // by path
  QString redirectClash_;        // why the redirect folder cannot be one (it is or holds a game folder)
  QSet<QString> redirectNotes_;  // what was said of the redirect folder: each once
  // Copies for the network passes, made while the local pass goes on (when there are any).
  std::unique_ptr<NetworkPrestage> prestage_;
  // The next archive of the list, staged while the one before it was put on the disk, with what
  // it said kept for its turn.
  struct WorkAhead;
  std::unique_ptr<WorkAhead> ahead_;
  int16_t passInstalled_ = 0;    // source archives installed whole in this pass
  int passesLeft_ = 0;           // passes of the run not begun yet
  RunObserver::RunCount count_;  // how far the run is
  std::atomic<bool> stopRequested_{false};
};
