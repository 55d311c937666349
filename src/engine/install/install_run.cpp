#include "engine/install/install_run.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/archive_formats.h"
#include "engine/files/file_operations.h"
#include "engine/files/folder_listing.h"
#include "engine/files/folder_lock.h"
#include "engine/install/archive_step.h"
#include "engine/install/backup_journal.h"
#include "engine/install/destination_folder.h"
#include "engine/install/recorded_events.h"
#include "engine/install/redirect_copies.h"
#include "engine/install/run_observer.h"
#include "engine/install/server_ini_write.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/ledger/sha1.h"
#include "engine/log/history_log.h"
#include "engine/numbered_error.h"
#include "engine/package/game_layout.h"
#include "engine/remote/ssh_address.h"
#include "engine/settings/archive_mode.h"

InstallRun::InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer)
    : settings_(std::move(settings)),
      totals_(totals),
      observer_(observer),
      destinations_(settings_.localFolder, BackupJournal::newRunName(), observer) {
  if (!settings_.listAddons) destinations_.listNoAddons();
  pass_.destination = {settings_.localFolder, Destination::Kind::Local};
  archiveFolder_ = settings_.archiveFolder;
  // Network folders on servers are not passes of their own: they are given the local pass's files.
  for (const QString& folder : std::as_const(settings_.networkFolders))
    if (SshAddress::looksLikeOne(folder)) serverFolders_ << folder;
  settings_.networkFolders.removeIf([](const QString& folder) { return SshAddress::looksLikeOne(folder); });
  destinations_.setRedirect(settings_.redirectFolder);
}

struct InstallRun::WorkAhead {
  QString name;                             // in the source list
  RecordedEvents events;                    // what it said, kept for its turn
  std::unique_ptr<ArchiveInstall> install;  // staged, saying to `events`
};

InstallRun::~InstallRun() = default;

bool InstallRun::isArchiveName(const QString& name) const {
  const ArchiveKind kind = archiveKindOf(name);
  return kind != ArchiveKind::None && (kind != ArchiveKind::Umod || settings_.installUmods);
}

// ---- the run and its passes ---------------------------------------------------------------

void InstallRun::run() {
  pass_.last = false;
  for (auto& [path, archive] : archives_) archive.failed = false;
  // One run per source folder: a second program started on it says so and does nothing.
  const FolderLock lock(sourceFolderOfRun());
  if (!lock.held()) {
    observer_.runRefused(QStringLiteral("Another Vorlund run is using this folder"));
    return;
  }
  watchNetworkFolders();
  holdDestinations();
  passesLeft_ = (settings_.installLocal ? 1 : 0) +
                (settings_.installNetwork ? static_cast<int>(settings_.networkFolders.size()) : 0);
  if (!settings_.installLocal && !settings_.installNetwork)
    observer_.message(QStringLiteral("Select Local or Network Folder "));
  if (settings_.installLocal) installLocal();
  if (settings_.installNetwork) installNetwork();
  sayPackageNeeds();
  ahead_.reset();
  prestage_.reset();  // copies no pass took (the run was stopped) go
  destinations_.finishLists();
  destinations_.removeFoldersLeftEmpty();
  watch_.reset();
}

// A run into network folders has their answers watched: a share whose server went silent is
// named while the run waits, and given up after the network timeout.
void InstallRun::watchNetworkFolders() {
  if (!settings_.installNetwork || settings_.networkFolders.isEmpty() || settings_.dryRun) return;
  const DestinationWatch::Limits limits{std::min(settings_.networkWarnAfter, settings_.networkTimeout / 2),
                                        settings_.networkTimeout};
  watch_ = std::make_unique<DestinationWatch>(
      limits, [this](const QString& folder, int seconds) { observer_.networkFolderSilent(folder, seconds); },
      [this](const QString& folder, int seconds) {
        if (onGivenUp_) onGivenUp_(folder, seconds);
      });
}

InstallRun::Progress InstallRun::progressSoFar() const {
  const std::lock_guard<std::mutex> lock(progressMutex_);
  return progress_;
}

void InstallRun::installLocal() {
  // With servers alone as network folders, the local pass is the last: the archive step follows it.
  const bool serversOnly =
      settings_.installNetwork && settings_.networkFolders.isEmpty() && !serverFolders_.isEmpty();
  pass_ = {{settings_.localFolder, Destination::Kind::Local}, !settings_.installNetwork || serversOnly};
  observer_.destinationsStarted(RunObserver::Destinations::Local);
  runPass();
  observer_.destinationsFinished(RunObserver::Destinations::Local);
}

void InstallRun::installNetwork() {
  observer_.destinationsStarted(RunObserver::Destinations::Network);
  const qsizetype count = settings_.networkFolders.size();
  for (qsizetype i = 0; i < count && !stopRequested_; ++i) {
    pass_ = {{settings_.networkFolders[i], Destination::Kind::Network}, i == count - 1};
    runPass();
  }
  observer_.destinationsFinished(RunObserver::Destinations::Network);
  pass_.destination = {settings_.localFolder, Destination::Kind::Local};
}

// Opens every destination of the run once, before anything is written: from here on the run
// writes only into the folders these were when it began.
void InstallRun::holdDestinations() {
  QStringList folders;
  if (settings_.installLocal && !settings_.localFolder.isEmpty()) folders << settings_.localFolder;
  if (settings_.installNetwork) folders += settings_.networkFolders;
  {
    // Opening a folder on a share whose server is silent waits as long as a write there does.
    const DestinationWatch::Scope watched(watch_.get(), settings_.networkFolders.join(QStringLiteral(", ")));
    destinations_.holdAll(folders);
  }
  // A redirect folder that is, or lies in or around, a game folder is never written: its copies
  // would be taken for the game's files. The archives then stay, as for a redirect that is gone.
  redirectClash_ = RedirectCopies::whyNotARedirect(destinations_.redirect(), folders);
  if (!redirectClash_.isEmpty())
    observer_.message(redirectClash_);
  else if (!destinations_.redirect().isEmpty())
    destinations_.held(destinations_.redirect());
  runDestinations_ = folders;
  for (const QString& folder : folders) addPackageDestination(folder);
  if (settings_.installNetwork && !serverFolders_.isEmpty()) openServers();
}

// The package guard judges `folder` as the game there finds its packages: a network folder is a
// server; the local folder is the user's client, which on Linux may read its preference ini.
void InstallRun::addPackageDestination(const QString& folder) {
  const bool local = folder == settings_.localFolder;
  packages_.addDestination(folder, destinations_.held(folder).root(), !local,
                           local ? GameLayout::clientIniOf(folder) : QString());
}

// Reaches every server of the run once, all at once, before the first archive; one that cannot
// take add-ons is named now, and each archive then says it stays for it.
void InstallRun::openServers() {
  if (settings_.dryRun) {
    // A dry run writes nothing, and so needs no connection: it says where the files would go too.
    observer_.note(QStringLiteral("what the local pass installs would go to each server too: ") +
                   serverFolders_.join(QStringLiteral(", ")));
    return;
  }
  runDestinations_ += serverFolders_;
  RemoteDestinations::Settings settings{settings_.sshProgram, settings_.networkTimeout,
                                        settings_.allowPackageVersionChange, destinations_.runName()};
  servers_ = std::make_unique<RemoteDestinations>(serverFolders_, settings);
  if (!settings_.installLocal) {
    observer_.message(QStringLiteral("The servers (") + serverFolders_.join(QStringLiteral(", ")) +
                      QStringLiteral(") take the files the local pass installs: turn local installation on"));
    servers_.reset();
    return;
  }
  for (const QString& why : servers_->open())
    observer_.message(why + QStringLiteral(": given up for this run"));
  for (const QString& note : servers_->notes()) observer_.note(note);
}

// Stages an archive's files, as the local pass staged them, on every server of the run before
// anything is named; a server that cannot take them (not one given up) keeps the archive out of
// every destination. Returns why.
QString InstallRun::stageOnServers(const std::vector<InstallTransaction::StagedFile>& files) {
  for (const RemoteDestinations::Result& result : servers_->stage(files))
    if (!result.whole && !result.gone) {
      servers_->drop();
      return result.cause;
    }
  return {};
}

// Names on every server what stageOnServers() staged there once the local pass named the
// archive's files (or drops it when that pass did not); an archive not whole on one of them stays
// in the source folder.
void InstallRun::finishOnServers(const QString& archive, bool whole) {
  if (serverFolders_.isEmpty() || !settings_.installNetwork || settings_.dryRun ||
      pass_.destination.kind != Destination::Kind::Local)
    return;
  if (!servers_ || !whole) {
    if (servers_) servers_->drop();
    if (whole) sourceArchive(archive).failed = true;
    return;
  }
  // The add-on as the local folder lists it, with its files' digests and packages.
  const FolderLedger* ledger = destinations_.ledgerFor(settings_.localFolder);
  const AddonLedger::Addon* listed =
      ledger && ledger->usable() ? ledger->ledger().findId(addonIdOf(archive)) : nullptr;
  for (const RemoteDestinations::Result& result : servers_->commit(listed)) {
    if (result.whole) {
      sourceArchive(archive).installedIn.push_back({result.address, Destination::Kind::Server});
      observer_.message(result.address + QStringLiteral(": %1 file(s) of ").arg(result.files) +
                        QFileInfo(archive).fileName());
    } else {
      sourceArchive(archive).failed = true;
      observer_.archiveNotInstalled(archive, result.cause);
    }
    observer_.archiveFinished(archive, result.address, result.whole, result.cause);
  }
}

// What the packages the run installed need and their folders lack, said once the run is over.
void InstallRun::sayPackageNeeds() {
  if (!settings_.checkPackages) return;
  for (const QString& line : packages_.missingNeeds()) observer_.packageNeeds(line);
  for (const PackageGuard::ServerPackages& server : packages_.takeServerPackages()) {
    if (!settings_.writeServerPackages || settings_.dryRun) {
      const QString verb =
          settings_.writeServerPackages ? QStringLiteral(": would write ") : QStringLiteral(" would need ");
      for (const QString& line : PackageGuard::advice(server, verb)) observer_.note(line);
    } else {
      writeServerPackages(server);
    }
  }
}

// The lines a server's clients need go into its ini as a step of the run: kept in its backup,
// listed with the add-ons that brought them.
void InstallRun::writeServerPackages(const PackageGuard::ServerPackages& server) {
  if (!destinations_.whyUnusable(server.shown).isEmpty()) return;
  // A map vote that writes ServerPackages at every map change would lose the edit: its config is named.
  if (ServerPackagesEdit::overrideIn(server.root)) {
    for (const QString& line : PackageGuard::advice(server, {})) observer_.note(line);
    return;
  }
  std::vector<ServerIniWrite::Wanted> wanted;
  for (const PackageGuard::ServerPackages::Package& package : server.packages)
    wanted.push_back({QFileInfo(package.fileName).completeBaseName(), addonIdOf(package.archive)});
  BackupJournal* journal = destinations_.journalFor(server.shown);
  const ServerIniWrite::Written written =
      journal ? ServerIniWrite::write(server.root, server.ini, wanted, *journal,
                                      destinations_.ledgerFor(server.shown))
              : ServerIniWrite::Written{{}, QStringLiteral("the run keeps no backup there")};
  if (!written.failed.isEmpty()) {
    observer_.message(server.shown + QLatin1Char('/') + server.ini +
                      QStringLiteral(": its ServerPackages lines were not written: ") +
                      QString(written.failed).replace(server.root, server.shown));
    for (const QString& line : PackageGuard::advice(server, QStringLiteral(" would need ")))
      observer_.note(line);
    return;
  }
  for (const ServerPackagesEdit::Change& change : written.changes)
    observer_.message(PackageGuard::changeLine(server, change, QStringLiteral(": ")));
}

// The folder the run takes its archives from: the list's, or the dropped file's.
QString InstallRun::sourceFolderOfRun() const {
  if (settings_.start != RunSettings::Start::Drop) return settings_.listFolder;
  return QFileInfo(settings_.chosenFile).absolutePath();
}

// The archives the source folder holds now. What it holds that is no archive to open is named once
// per run and passed over.
QStringList InstallRun::listing() {
  if (settings_.listFolder.isEmpty()) return {};
  try {
    const FolderListing listing = readFolderListing(settings_.listFolder);
    if (!skippedTold_)
      for (const auto& [name, why] : listing.skipped) observer_.sourceEntrySkipped(name, why);
    skippedTold_ = true;
    return listing.files;
  } catch (const NumberedError&) {
    return {};  // a source folder that went away lists nothing
  }
}

void InstallRun::runPass() {
  // An archive staged ahead that the pass did not come to (it was stopped) goes with the pass.
  struct DropWorkAhead {
    std::unique_ptr<WorkAhead>& ahead;
    ~DropWorkAhead() { ahead.reset(); }
  } dropWorkAhead{ahead_};
  // Only a batch run reads the source list: one archive chosen or dropped lists no other folder.
  const QStringList names = settings_.start == RunSettings::Start::Batch ? listing() : QStringList();
  const int count = static_cast<int>(names.size());
  passInstalled_ = 0;
  countPass(names);
  switch (settings_.start) {
    case RunSettings::Start::SingleFile:
      visitListEntry(settings_.chosenFile);
      break;
    case RunSettings::Start::Batch:
      if (pass_.last) {
        if (settings_.mode == ArchiveMode::Move || settings_.mode == ArchiveMode::Delete) {
          if (!headOfListLoop(count)) return;  // the list ran out: no cue, no summary
        } else {
          listByIndexLoop(count);
        }
        if (stopRequested_) return;
        observer_.cue(RunObserver::Cue::Complete);
        return;
      }
      listByIndexLoop(count);
      if (stopRequested_) return;  // stopped between archives: no cue, no summary
      break;
    case RunSettings::Start::Drop: {
      raiseCounter(totals_.filesUnzipped);
      const QString& dropped = settings_.chosenFile;
      // Only a regular file is an archive: a dropped folder, whatever its name, extracts nothing.
      const bool archive = QFileInfo(dropped).isFile();
      if (archive)
        installSourceArchive(dropped);
      else
        observer_.archiveBegun();
      fileDone(archive);
      break;
    }
  }
  passEnd();
}

// This pass and each one after it visit as many files as the source holds now; the run's archives
// are those of its fullest pass.
void InstallRun::countPass(const QStringList& names) {
  const bool batch = settings_.start == RunSettings::Start::Batch;
  const int visits = batch ? static_cast<int>(names.size()) : 1;
  count_.visits = count_.visited + visits * std::max(passesLeft_, 1);
  passesLeft_ = std::max(passesLeft_ - 1, 0);
  const int archives =
      batch ? static_cast<int>(std::count_if(names.begin(), names.end(),
                                             [this](const QString& name) { return isArchiveName(name); }))
            : 1;
  count_.archives = std::max(count_.archives, archives);
  observer_.runProgress(count_);
}

void InstallRun::passEnd() {
  // The copies for the network folders are all made before the pass says it is complete: between
  // passes nothing of ours is writing there.
  if (prestage_) {
    const DestinationWatch::Scope watched(watch_.get(), settings_.networkFolders.join(QStringLiteral(", ")));
    prestage_->finishQueued();
  }
  observer_.cue(RunObserver::Cue::Complete);
  observer_.activity(QStringLiteral(" File Extraction Complete"));
  observer_.pause(kPause);
  if (settings_.dryRun) return;
  HistoryLog::appendDuringRun(
      HistoryLog::passSummaryLines(passInstalled_, settings_.shownSource, pass_.folder()),
      [this](const QString& text) { observer_.message(text); });
}

// Visits list entries from the head of the list, each once: archives leave the list as they are
// moved or deleted, while entries that stay (not a zip, kept back, failed) are passed over.
// Returns false when the list ran out before the pass's `count` of steps.
bool InstallRun::headOfListLoop(int count) {
  QSet<QString> visited;
  for (int step = 0; step < count; ++step) {
    if (stopRequested_) return false;
    raiseCounter(totals_.filesUnzipped);
    // The entry to visit, and the one after it as the list stands now (it may be worked on ahead).
    QStringList unvisited;
    for (const QString& name : listing())
      if (!visited.contains(name) && unvisited.size() < 2) unvisited << name;
    if (unvisited.isEmpty()) return false;
    visited.insert(unvisited.first());
    visitListEntry(unvisited.first(), step + 1 < count ? unvisited.value(1) : QString());
  }
  return true;
}

// Visits the list by position, as it stood when the pass began.
void InstallRun::listByIndexLoop(int count) {
  const QStringList files = listing();
  for (int index = 0; index < count; ++index) {
    if (stopRequested_) return;
    raiseCounter(totals_.filesUnzipped);
    visitListEntry(files.value(index), index + 1 < count ? files.value(index + 1) : QString());
  }
}

// Installs an entry of the source list when it is an archive; otherwise lists it as not one.
// `nextName` is the entry the pass visits next, staged while this one goes on the disk.
void InstallRun::visitListEntry(const QString& name, const QString& nextName) {
  if (!isArchiveName(name)) {
    observer_.notAnArchive(name);
    raiseCounter(totals_.nonZip);
  } else {
    std::unique_ptr<ArchiveInstall> staged = takeWorkAhead(name);
    if (!staged) {
      observer_.activity(QStringLiteral("Extracting ") + name);
      observer_.cue(RunObserver::Cue::Loading);
    }
    installSourceArchive(withTrailingSlash(settings_.listFolder) + name, std::move(staged), nextName);
  }
  fileDone(isArchiveName(name));
}

// ---- the next archive, while this one goes on the disk -------------------------------------

// Whether the list's entry `name` may be staged ahead of its turn: an archive of a batch run that
// writes, into a destination that can take it, while the run is not being stopped. Not where the
// archive step before it syncs the file system: that sync would wait for the next archive's files.
bool InstallRun::canWorkAhead(const QString& name) {
  if (name.isEmpty() || settings_.start != RunSettings::Start::Batch || settings_.dryRun || stopRequested_ ||
      !isArchiveName(name) || isKeptOutOfRun(withTrailingSlash(settings_.listFolder) + name) ||
      pass_.folder().isEmpty() || !destinations_.whyUnusable(pass_.folder()).isEmpty())
    return false;
  return !pass_.last ||
         !ArchiveStep::syncsInstalledFiles(settings_.mode, settings_.listFolder, archiveFolder_);
}

// Stages the list's entry `name` in the pass's destination while the archive before it is put on
// the disk, saying nothing: what it says is kept and said in its turn, so nothing comes out of
// order. Its files keep their staged names until then. Only for an entry canWorkAhead() allows.
void InstallRun::workAhead(const QString& name) {
  auto ahead = std::make_unique<WorkAhead>();
  ahead->name = name;
  RecordedEvents& events = ahead->events;
  events.activity(QStringLiteral("Extracting ") + name);
  events.cue(RunObserver::Cue::Loading);
  events.archiveBegun();
  const QString archive = withTrailingSlash(settings_.listFolder) + name;
  if (!sourceUnchanged(archive)) return;  // said in its turn
  // Its id is read from the file as it is staged, not at its turn, when it may have gone.
  startAddonId(archive);
  ahead->install = std::make_unique<ArchiveInstall>(archive, contextFor(archive, events));
  ahead->install->stage();
  ahead_ = std::move(ahead);
}

// The install staged ahead for `name`, once its turn has come, with what it said said now. None
// (and what was staged goes) when the pass comes to another entry, the run is being stopped, the
// destination can no longer take it, a file named like one of its own arrived meanwhile in
// another letter case, or the source archive of that name is no longer the file staged: it is then
// installed in its turn as any archive is.
std::unique_ptr<ArchiveInstall> InstallRun::takeWorkAhead(const QString& name) {
  const std::unique_ptr<WorkAhead> ahead = std::move(ahead_);
  if (!ahead || ahead->name != name || stopRequested_ ||
      !destinations_.whyUnusable(pass_.folder()).isEmpty() ||
      !sourceUnchanged(withTrailingSlash(settings_.listFolder) + name) || ahead->install->namesChanged())
    return nullptr;
  ahead->events.replayInto(observer_);
  ahead->install->reportTo(observer_);
  return std::move(ahead->install);
}

// A file visited by the pass; an archive is done with once the run's last pass has come to it.
void InstallRun::fileDone(bool archive) {
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    progress_ = {totals_, archiveFolder_};
  }
  ++count_.visited;
  if (archive && pass_.last) count_.archivesDone = std::min(count_.archivesDone + 1, count_.archives);
  observer_.runProgress(count_);
}

// ---- one source archive into the pass's destination ----------------------------------------

bool InstallRun::installArchive(const QString& archive, const QString& destination, bool lastPass) {
  // One archive into the local folder or a network one, as the window's passes hand it out.
  const Destination::Kind kind =
      destination == settings_.localFolder ? Destination::Kind::Local : Destination::Kind::Network;
  pass_ = {{destination, kind}, lastPass};
  if (!destination.isEmpty()) addPackageDestination(destination);
  const bool whole = installSourceArchive(archive);
  sayPackageNeeds();
  return whole;
}

// Installs a source archive, or names the one `staged` ahead of its turn; while its files go on the
// disk, the list's entry `nextName` is staged.
bool InstallRun::installSourceArchive(const QString& archive, std::unique_ptr<ArchiveInstall> staged,
                                      const QString& nextName) {
  // Watched while it works in a network folder; what follows (the archive step) is not its work there.
  std::optional<DestinationWatch::Scope> watched;
  watched.emplace(watchOf(pass_.destination), pass_.folder());
  startAddonId(archive);
  if (!staged) {
    observer_.archiveBegun();
    if (archive.isEmpty()) return true;
    if (pass_.folder().isEmpty()) {
      observer_.destinationForgotten();
      observer_.message(QStringLiteral("Destination Path not found use Setup to Select folder "));
      sourceArchive(archive).failed = true;
      observer_.archiveFinished(archive, pass_.folder(), false,
                                QStringLiteral("no destination folder is set"));
      return false;
    }
    if (!isArchiveName(archive)) return true;
    // A source archive goes only into a real game folder.
    if (const QString unusable = destinations_.whyUnusable(pass_.folder()); !unusable.isEmpty()) {
      // The user was told of the folder once; each archive says in the list why it was not installed.
      ArchiveInstall::Outcome outcome;
      outcome.cause = unusable;
      observer_.archiveNotInstalled(archive, unusable);
      watched.reset();
      return finishSourceArchive(archive, outcome);
    }
    // What a killed operation left in the folder is settled before the first archive reads it.
    if (!settings_.dryRun) destinations_.settle(pass_.folder());
    // Installed only as the file the run first read, and only when it stayed that file while
    // it was read.
    if (!sourceUnchanged(archive)) return leaveChanged(archive);
    // Kept out of the run's first destination for its packages (or by a server): out of all of them,
    // said once.
    if (const SourceArchive* known = findSourceArchive(archive); known && known->keptOutOfRun) {
      const std::optional<QString>& kept = known->keptOutOfRun;
      ArchiveInstall::Outcome outcome;
      outcome.cause = *kept;
      watched.reset();
      return finishSourceArchive(archive, outcome);
    }
    staged = std::make_unique<ArchiveInstall>(archive, contextFor(archive, observer_));
    staged->stage();
    if (!sourceUnchanged(archive)) {
      staged.reset();  // what it staged goes
      return leaveChanged(archive);
    }
  }
  if (canWorkAhead(nextName)) {
    staged->syncInBackground();
    workAhead(nextName);
  }
  ArchiveInstall::Outcome outcome = staged->finish();
  if (!outcome.movedAway.isEmpty()) {
    outcome.cause = destinations_.markGone(pass_.folder(), outcome.movedAway);
    observer_.archiveNotInstalled(archive, outcome.cause);
  }
  watched.reset();
  return finishSourceArchive(archive, outcome);
}

// What an archive's install borrows from the run for the pass's destination; it says what it does
// to `observer`.
ArchiveInstall::Context InstallRun::contextFor(const QString& archive, RunObserver& observer) {
  ArchiveInstall::Context context;
  context.destination = pass_.folder();
  context.folder = &destinations_.held(pass_.folder());
  context.settings = &settings_;
  context.observer = &observer;
  context.packages = &packages_;
  context.journal = [this, destination = pass_.folder()] { return destinations_.journalFor(destination); };
  context.shownText = [this](const QString& text) { return destinations_.shownText(text); };
  context.ledger = [this, destination = pass_.folder()] { return destinations_.ledgerFor(destination); };
  context.addonId = [this, archive] { return addonIdOf(archive); };
  context.watch = watchOf(pass_.destination);
  if (pass_.destination.kind == Destination::Kind::Network) {
    if (const SourceArchive* known = findSourceArchive(archive); known && !known->localCopies.empty())
      context.localCopies = &known->localCopies;
    context.prestage = prestage_.get();
  }
  if (pass_.destination.kind == Destination::Kind::Local && servers_ && settings_.installNetwork)
    context.beforeNaming = [this](const std::vector<InstallTransaction::StagedFile>& files) {
      return stageOnServers(files);
    };
  return context;
}

// The source archive as an add-on: the SHA-1 of its bytes, read once per run, on a thread of its
// own from the archive's first visit on, while the archive is installed.
void InstallRun::startAddonId(const QString& archive) {
  if (archive.isEmpty() || settings_.dryRun || sourceArchive(archive).addonId.valid()) return;
  sourceArchive(archive).addonId =
      std::async(std::launch::async, [archive] { return Sha1::ofFile(archive); }).share();
}

QByteArray InstallRun::addonIdOf(const QString& archive) {
  startAddonId(archive);
  const SourceArchive* known = findSourceArchive(archive);
  return known && known->addonId.valid() ? known->addonId.get() : QByteArray();
}

// Says what the source archive added once it is in, and in the last pass has the archive step
// follow; an archive that failed in any destination stays in the source folder.
bool InstallRun::finishSourceArchive(const QString& archive, const ArchiveInstall::Outcome& outcome) {
  const bool whole = outcome.whole;
  finishOnServers(archive, whole);
  if (whole && pass_.destination.kind == Destination::Kind::Local && settings_.installNetwork) {
    rememberLocalCopies(archive, outcome.written);
    prestageNetworkCopies(archive, outcome.written);
  }
  QString notRedirected;  // why the redirect folder lacks the archive's copies
  if (whole) {
    sourceArchive(archive).installedIn.push_back(pass_.destination);
    QStringList lines = outcome.lines;
    notRedirected = copyToRedirect(archive, outcome, lines);
    raiseCounter(passInstalled_);
    for (const auto counter : outcome.counts) raiseCounter(totals_.*counter);
    observer_.archiveInstalled(lines, totals_);
  } else {
    sourceArchive(archive).failed = true;
    if (outcome.keptOutOfRun) sourceArchive(archive).keptOutOfRun = outcome.cause;
  }
  observer_.archiveFinished(archive, pass_.folder(), whole, whole ? QString() : outcome.cause);
  if (!notRedirected.isEmpty()) {
    // In the game folder, but not whole in the redirect: it stays, as for a network folder.
    sourceArchive(archive).failed = true;
    observer_.archiveNotInstalled(archive, notRedirected);
    observer_.archiveFinished(archive, destinations_.redirect(), false, notRedirected);
  }

  if (pass_.last) {
    if (sourceArchive(archive).failed) {
      observer_.archiveStays(archive, RunObserver::StayReason::NotInstalledEverywhere,
                             QStringLiteral("it was not installed in every destination"));
    } else if (const QString notReached = whyNotReachedEverywhere(archive); !notReached.isEmpty()) {
      observer_.archiveStays(archive, RunObserver::StayReason::NotReachedEverywhere, notReached);
    } else if (!sourceUnchanged(archive)) {
      leaveChanged(archive, true);  // installed as it was read; only its step is left out
    } else if (const QString why = archiveStep(archive, outcome.logName); !why.isEmpty()) {
      observer_.archiveStays(archive, RunObserver::StayReason::StepFailed, why);
    } else if (!settings_.dryRun && settings_.mode != ArchiveMode::DoNothing &&
               settings_.mode != ArchiveMode::Unknown) {
      raiseCounter(totals_.archiveSteps);
    }
  }
  // The log names what went in.
  if (whole && !outcome.logNames.isEmpty())
    HistoryLog::appendDuringRun(outcome.logNames, [this](const QString& text) { observer_.message(text); });
  return whole;
}

// Gives the redirect folder the .uz copies of the packages the archive installed, the first time
// the archive is in a game folder of the run; their lines join `lines`. Returns why they could not
// all be made (the archive then stays in the source folder, as for a game folder), or nothing.
QString InstallRun::copyToRedirect(const QString& archive, const ArchiveInstall::Outcome& outcome,
                                   QStringList& lines) {
  const QString& redirect = destinations_.redirect();
  if (redirect.isEmpty() || sourceArchive(archive).redirected) return {};
  const auto say = [this](const QString& note) {
    if (!redirectNotes_.contains(note)) observer_.note(note);
    redirectNotes_.insert(note);
  };
  const QString notMade = QStringLiteral("its .uz copies could not be made: ");
  if (!redirectClash_.isEmpty()) return notMade + redirectClash_;
  if (const QString why = destinations_.whyUnusable(redirect); !why.isEmpty()) return notMade + why;
  if (settings_.dryRun) {
    // What it would write; whether each .uz would be the smaller file is known only once it is made.
    sourceArchive(archive).redirected = true;
    for (const PackageGuard::ReadFile& file : outcome.packages) {
      if (!file.package) continue;
      const QString name = QFileInfo(file.relativePath).fileName();
      if (const QString why = RedirectCopies::whyNotDownloaded(*file.package); !why.isEmpty()) {
        say(name + QStringLiteral(" would get no .uz in the redirect folder: ") + why);
        continue;
      }
      const QString uz = name + QStringLiteral(".uz");
      observer_.entryRouted(
          {uz, redirect + QLatin1Char('/') + uz, std::nullopt, RunLines::routed(uz, redirect)});
    }
    return {};
  }
  RedirectCopies copies(destinations_.held(redirect), destinations_.journalFor(redirect));
  const RedirectCopies::Outcome copied =
      copies.copy(destinations_.held(pass_.folder()).root(), outcome.packages);
  for (const QString& note : copied.notes) say(note);
  if (!copied.whole) return notMade + copied.cause;
  sourceArchive(archive).redirected = true;
  // Synced with the game folders before the archive step.
  sourceArchive(archive).installedIn.push_back({redirect, Destination::Kind::Redirect});
  for (const RedirectCopies::Copy& copy : copied.named) {
    observer_.entryRouted({copy.name, copy.target, std::nullopt, copy.line});
    lines << copy.line;
  }
  if (!copied.named.empty())
    if (const QString unserved = RedirectCopies::whyNotServed(redirect); !unserved.isEmpty()) say(unserved);
  return {};
}

// Whether the source archive is still the file the run first read (recorded now, at the first
// look). A download saved beside it and renamed over it, or the file rewritten, is another.
bool InstallRun::sourceUnchanged(const QString& archive) {
  SourceArchive& known = sourceArchive(archive);
  if (known.changed) return false;
  const std::optional<FileIdentity> now = FileIdentity::of(archive);
  if (!now) return true;  // gone: opening it says so, as for any missing archive
  if (!known.identity) known.identity = *now;
  return *known.identity == *now;
}

// Leaves a source archive that changed during the run where it is, uninstalled in the pass's
// destination unless `installedHere`, and names it once. Returns false (not installed), as
// installSourceArchive does.
bool InstallRun::leaveChanged(const QString& archive, bool installedHere) {
  sourceArchive(archive).failed = true;
  if (!installedHere)
    observer_.archiveFinished(archive, pass_.folder(), false, QStringLiteral("it changed during the run"));
  if (!sourceArchive(archive).changed) {
    sourceArchive(archive).changed = true;
    observer_.archiveStays(archive, RunObserver::StayReason::ChangedDuringRun, QString());
  }
  return false;
}

// Why a source archive has not been installed by every pass of the run (it came into the source
// folder after some pass had gone by), or nothing when it has.
QString InstallRun::whyNotReachedEverywhere(const QString& archive) const {
  const SourceArchive* known = findSourceArchive(archive);
  for (const QString& destination : runDestinations_)
    if (!known || std::none_of(known->installedIn.begin(), known->installedIn.end(),
                               [&](const Destination& in) { return in.folder == destination; }))
      return QStringLiteral("the run did not install it in ") + destination +
             QStringLiteral(" (it arrived after that folder's pass)");
  return {};
}

// Moves, deletes or copies the source archive as the archive mode says. Returns why it could not,
// or nothing when it did (or had nothing to do).
QString InstallRun::archiveStep(const QString& archive, const QString& logName) {
  // An empty archive folder stays empty (and so missing): it never becomes the file-system root.
  if (!archiveFolder_.isEmpty() && !archiveFolder_.endsWith(QLatin1Char('/')))
    archiveFolder_ += QLatin1Char('/');
  // What the archive installed is put on the disk, once for each destination's file system.
  const auto syncInstalled = [this, archive] {
    for (const Destination& destination : sourceArchive(archive).installedIn) {
      if (destination.kind == Destination::Kind::Server) continue;  // flushed before it was named
      const DestinationWatch::Scope watched(watchOf(destination), destination.folder);
      FileOperations::syncFileSystem(destinations_.held(destination.folder).root());
    }
  };
  return ArchiveStep(archive, logName, settings_, archiveFolder_, syncInstalled, observer_).run();
}

// Notes, for the network passes, the files the local pass installed from this archive as they are now.
void InstallRun::rememberLocalCopies(const QString& archive, const std::vector<WrittenFile>& written) {
  std::map<uint64_t, InstalledFile>& copies = sourceArchive(archive).localCopies;
  for (const WrittenFile& file : written) {
    InstalledFile installed{file.path, file.entry.name, file.entry.crc, {}};
    if (::stat(QFile::encodeName(file.path).constData(), &installed.identity) == 0)
      copies.insert_or_assign(file.entry.index, installed);
  }
}

// Has the files just remembered copied into the network folders while the local pass goes on.
void InstallRun::prestageNetworkCopies(const QString& archive, const std::vector<WrittenFile>& written) {
  if (settings_.dryRun || settings_.networkFolders.isEmpty() || stopRequested_) return;
  std::vector<NetworkPrestage::File> files;
  const std::map<uint64_t, InstalledFile>& copies = sourceArchive(archive).localCopies;
  for (const WrittenFile& file : written) {
    const auto local = copies.find(file.entry.index);
    if (local == copies.end()) continue;
    files.push_back({file.entry, file.path, local->second.identity, file.subfolder, file.name});
  }
  if (files.empty()) return;
  if (!prestage_) {
    // Only into the network folders that can take add-ons now, through the run's handles on them.
    std::vector<const DestinationFolder*> folders;
    for (const QString& folder : settings_.networkFolders)
      if (destinations_.whyUnusable(folder).isEmpty()) folders.push_back(&destinations_.held(folder));
    // Each archive's copies begun tell the watch the network folders answered the ones before.
    prestage_ = std::make_unique<NetworkPrestage>(std::move(folders), stopRequested_,
                                                  [this](const QString& copied, const QString& folder) {
                                                    if (watch_) watch_->answered();
                                                    if (beforeNetworkCopy_)
                                                      beforeNetworkCopy_(copied, folder);
                                                  });
  }
  prestage_->add(archive, std::move(files));
}

const InstallRun::SourceArchive* InstallRun::findSourceArchive(const QString& archive) const {
  const auto found = archives_.find(archive);
  return found == archives_.end() ? nullptr : &found->second;
}

bool InstallRun::isKeptOutOfRun(const QString& archive) const {
  const SourceArchive* known = findSourceArchive(archive);
  return known && known->keptOutOfRun;
}
