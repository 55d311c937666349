#include "engine/install_run.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/file_operations.h"
#include "engine/folder_listing.h"
#include "engine/folder_lock.h"
#include "engine/history_log.h"
#include "engine/numbered_error.h"
#include "engine/readme_folder.h"
#include "engine/run_observer.h"

namespace {
constexpr int kWait = 500;  // the pause after a step of the archive step and a pass

enum class RouteKind { Nested, Typed, Readme, Umod };

// One row of the routing table: an entry whose lower-cased name ends in "." + `ending` goes to
// `folder` below the destination, shows in `box` and counts in `counter`.
struct Route {
  RouteKind kind;
  const char* ending;
  const char* folder;
  RunObserver::Box box;
  int16_t SessionTotals::*counter;
  bool raisesFilesUnzipped;
};

using Box = RunObserver::Box;
const Route kRoutes[] = {
    {RouteKind::Nested, "zip", "/Temp", Box::Maps, nullptr, false},
    {RouteKind::Typed, "unr", "/Maps", Box::Maps, &SessionTotals::maps, false},
    {RouteKind::Typed, "utx", "/Textures", Box::Textures, &SessionTotals::textures, true},
    {RouteKind::Typed, "umx", "/Music", Box::Music, &SessionTotals::music, true},
    {RouteKind::Typed, "uax", "/Sounds", Box::Sounds, &SessionTotals::sounds, true},
    {RouteKind::Typed, "u", "/System", Box::System, &SessionTotals::system, true},
    {RouteKind::Typed, "int", "/System", Box::Voice, &SessionTotals::voice, true},
    {RouteKind::Readme, "txt", nullptr, Box::Maps, nullptr, false},
    {RouteKind::Umod, "umod", "/umod", Box::Umod, &SessionTotals::umod, true},
};

const Route* routeFor(const QString& lowerName) {
  for (const Route& route : kRoutes)
    if (lowerName.endsWith(QLatin1Char('.') + QLatin1String(route.ending))) return &route;
  return nullptr;
}

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// What the archive step would do, in words, for a dry run.
QString plannedArchiveStep(ArchiveMode mode, const QString& archiveFolder) {
  switch (mode) {
    case ArchiveMode::Move:
      return QStringLiteral("would be moved to ") + archiveFolder;
    case ArchiveMode::Delete:
      return QStringLiteral("would be deleted");
    case ArchiveMode::Copy:
      return QStringLiteral("would be copied to ") + archiveFolder;
    case ArchiveMode::DoNothing:
    case ArchiveMode::Unknown:
      break;
  }
  return QStringLiteral("would stay in the source folder");
}
}  // namespace

InstallRun::InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer)
    : settings_(std::move(settings)), totals_(totals), observer_(observer) {
  state_.destination = settings_.localFolder;
  state_.archiveFolder = settings_.archiveFolder;
  if (settings_.start == RunSettings::Start::Drop) state_.currentArchive = settings_.chosenFile;
}

bool InstallRun::isZipName(const QString& name) {
  return name.right(3).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

// ---- the run and its passes ---------------------------------------------------------------

void InstallRun::run() {
  state_.lastPass = false;
  failed_.clear();
  // One run per source folder: a second program started on it says so and does nothing.
  const FolderLock lock(sourceFolderOfRun());
  if (!lock.held()) {
    observer_.message(QStringLiteral("Another Vorlund run is using this folder"));
    return;
  }
  if (!settings_.installLocal && !settings_.installNetwork)
    observer_.message(QStringLiteral("Select Local or Network Folder "));
  if (settings_.installLocal) installLocal();
  if (settings_.installNetwork) installNetwork();
}

void InstallRun::installLocal() {
  state_.destination = settings_.localFolder;
  if (!settings_.installNetwork) state_.lastPass = true;
  observer_.stage(RunObserver::Stage::LocalStarted);
  runPass();
  observer_.stage(RunObserver::Stage::LocalFinished);
}

void InstallRun::installNetwork() {
  observer_.stage(RunObserver::Stage::NetworkStarted);
  const qsizetype count = settings_.networkFolders.size();
  for (qsizetype i = 0; i < count && !stopRequested_; ++i) {
    state_.destination = settings_.networkFolders[i];
    if (i == count - 1) state_.lastPass = true;
    runPass();
  }
  observer_.stage(RunObserver::Stage::NetworkFinished);
  state_.destination = settings_.localFolder;
}

// Why `destination` cannot take add-ons now, or nothing when it can. It must exist and hold one of
// the game's own folders (an empty mount point whose share is not mounted holds none), and stay
// on the file system it was on when the run first used it (a share unmounted mid-run does not).
// Nothing is ever made in a folder that fails this.
QString InstallRun::whyNotAGameFolder(const QString& destination) {
  struct stat info {};
  if (::stat(QFile::encodeName(destination).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return destination + QStringLiteral(" does not exist");
  const auto [known, inserted] = destinationDevices_.try_emplace(destination, info.st_dev);
  if (!inserted && known->second != info.st_dev)
    return destination + QStringLiteral(" is no longer on the file system it was on when the run began");
  static const char* const kGameFolders[] = {"maps", "textures", "music", "sounds", "system"};
  const QStringList folders = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& folder : folders)
    for (const char* game : kGameFolders)
      if (folder.compare(QLatin1String(game), Qt::CaseInsensitive) == 0) return {};
  return destination + QStringLiteral(
                           " is not an Unreal Tournament folder: it holds no Maps, Textures, Music, Sounds "
                           "or System folder");
}

// The folder the run takes its archives from: the list's, or the dropped file's.
QString InstallRun::sourceFolderOfRun() const {
  if (settings_.start != RunSettings::Start::Drop) return settings_.listFolder;
  return QFileInfo(settings_.chosenFile).absolutePath();
}

QStringList InstallRun::listing() const {
  if (settings_.listFolder.isEmpty()) return {};
  try {
    return readFolderFiles(settings_.listFolder);
  } catch (const NumberedError&) {
    return {};  // a source folder that went away lists nothing
  }
}

void InstallRun::runPass() {
  const QStringList files = listing();
  state_.fileCount = static_cast<int16_t>(files.size());
  passZipCount_ = 0;
  switch (settings_.start) {
    case RunSettings::Start::SingleFile:
      state_.fileIndex = static_cast<int16_t>(files.indexOf(settings_.chosenFile));
      state_.currentName = settings_.chosenFile;
      state_.currentFolder = withTrailingSlash(settings_.listFolder);
      entryStep();
      break;
    case RunSettings::Start::Batch:
      if (state_.lastPass) {
        if (settings_.mode == ArchiveMode::Move || settings_.mode == ArchiveMode::Delete) {
          if (!headOfListLoop()) return;  // the list ran out: no cue, no summary
        } else {
          listByIndexLoop();
        }
        if (stopRequested_) return;
        observer_.cue(RunObserver::Cue::Complete);
        return;
      }
      listByIndexLoop();
      if (stopRequested_) return;  // stopped between archives: no cue, no summary
      break;
    case RunSettings::Start::Drop: {
      raiseCounter(totals_.filesUnzipped);
      const QString& archive = settings_.chosenFile;
      const qsizetype cut = archive.lastIndexOf(QLatin1Char('/'));
      state_.currentArchive = archive;
      state_.currentName = archive.mid(cut + 1);
      state_.currentFolder = archive.left(cut + 1);
      if (isZipName(archive)) raiseCounter(passZipCount_);
      extractArchive();
      break;
    }
  }
  passEnd();
}

void InstallRun::passEnd() {
  observer_.cue(RunObserver::Cue::Complete);
  observer_.status(QStringLiteral(" File Extraction Complete"));
  observer_.wait(kWait);
  if (settings_.dryRun) return;
  HistoryLog::appendDuringRun(
      HistoryLog::passSummaryLines(passZipCount_, settings_.shownSource, state_.destination),
      [this](const QString& text) { observer_.message(text); });
}

// Visits list entries from the head of the list, each once: archives leave the list as they are
// moved or deleted, while entries that stay (not a zip, kept back, failed) are passed over.
// Returns false when the list ran out before the pass's count of steps.
bool InstallRun::headOfListLoop() {
  QSet<QString> visited;
  for (state_.fileIndex = 0; state_.fileIndex <= state_.fileCount - 1; ++state_.fileIndex) {
    if (stopRequested_) return false;
    raiseCounter(totals_.filesUnzipped);
    QString next;
    for (const QString& name : listing())
      if (!visited.contains(name)) {
        next = name;
        break;
      }
    if (next.isEmpty()) return false;
    visited.insert(next);
    state_.currentName = next;
    state_.currentFolder = withTrailingSlash(settings_.listFolder);
    entryStep();
  }
  return true;
}

// Visits the list by position, as it stood when the pass began.
void InstallRun::listByIndexLoop() {
  const QStringList files = listing();
  for (state_.fileIndex = 0; state_.fileIndex <= state_.fileCount - 1; ++state_.fileIndex) {
    if (stopRequested_) return;
    raiseCounter(totals_.filesUnzipped);
    state_.currentName = files.value(state_.fileIndex);
    state_.currentFolder = withTrailingSlash(settings_.listFolder);
    entryStep();
  }
}

// Hands the current name to routing when it is a zip archive; otherwise lists it as not one.
void InstallRun::entryStep() {
  if (!isZipName(state_.currentName)) {
    observer_.statisticsLine(state_.currentName + QStringLiteral(" is not a zip File"));
    raiseCounter(totals_.nonZip);
    return;
  }
  raiseCounter(passZipCount_);
  state_.currentArchive = state_.currentFolder + state_.currentName;
  observer_.status(QStringLiteral("Extracting ") + state_.currentName);
  observer_.cue(RunObserver::Cue::Loading);
  extractArchive();
}

// ---- routing one archive ------------------------------------------------------------------

bool InstallRun::installArchive(const QString& archive, const QString& destination, bool lastPass) {
  state_.currentArchive = archive;
  state_.destination = destination;
  state_.lastPass = lastPass;
  const qsizetype cut = archive.lastIndexOf(QLatin1Char('/'));
  state_.currentName = archive.mid(cut + 1);
  state_.currentFolder = archive.left(cut + 1);
  return extractArchive();
}

bool InstallRun::extractArchive() {
  observer_.clearBoxes();
  if (state_.currentArchive.isEmpty()) return true;
  if (state_.destination.isEmpty()) {
    observer_.destinationForgotten();
    observer_.message(QStringLiteral("Destination Path not found use Setup to Select folder "));
    failed_.insert(state_.currentArchive);
    if (nestingDepth_ == 0)
      observer_.archiveFinished(state_.currentArchive, state_.destination, false,
                                QStringLiteral("no destination folder is set"));
    return false;
  }
  if (!isZipName(state_.currentArchive)) return true;

  const QString archive = state_.currentArchive;
  QStringList innerArchives;
  bool whole = true;
  // A source archive goes only into a real game folder; inner ones follow their outer archive.
  const QString unusable = nestingDepth_ == 0 ? whyNotAGameFolder(state_.destination) : QString();
  if (!unusable.isEmpty()) {
    reportFailure(archive, ErrorNumber::PathNotFound, unusable);
    whole = false;
  } else {
    try {
      innerArchives = routeEntries();
      observer_.totals(totals_);
      reader_.close();
      writeLogName();
    } catch (const NumberedError& error) {
      reader_.close();
      reportFailure(archive, error.number(), error.description());
      whole = false;
    }
  }

  if (state_.nestedFound) {
    if (whole) {
      const QString logName = state_.logName;
      whole = extractTempFolder(innerArchives, nestingDepth_ + 1);
      state_.currentArchive = archive;
      state_.logName = logName;
      if (!whole && nestingDepth_ == 0) {
        lastCause_ = QStringLiteral("an archive inside it could not be installed");
        observer_.statisticsLine(fileNameOf(archive) + QStringLiteral(" could not be installed: ") +
                                 lastCause_);
      }
    } else {
      removeInnerArchives(innerArchives);
      state_.nestedFound = false;
    }
  }

  if (!whole) failed_.insert(archive);
  if (whole && nestingDepth_ == 0) installedIn_[archive].append(state_.destination);
  if (nestingDepth_ == 0)
    observer_.archiveFinished(archive, state_.destination, whole, whole ? QString() : lastCause_);
  // Archives of the Temp folder are ours: they get no archive step.
  if (nestingDepth_ == 0 && state_.lastPass) {
    if (!failed_.contains(archive))
      archiveSourceFile();
    else
      observer_.statisticsLine(
          fileNameOf(archive) +
          QStringLiteral(" was left in the source folder: it was not installed in every destination"));
  }
  return whole;
}

// The routing plan of one archive: each entry with a known ending and the row it goes by,
// decided from one listing before anything is written.
struct PlannedEntry {
  ArchiveEntry entry;
  const Route* route;
};

std::vector<PlannedEntry> planRoutes(const std::vector<ArchiveEntry>& entries) {
  std::vector<PlannedEntry> plan;
  for (const ArchiveEntry& entry : entries)
    if (const Route* route = routeFor(entry.name.toLower())) plan.push_back({entry, route});
  return plan;
}

// Lists the archive once, plans where each entry goes, then writes each planned entry once, with
// its box text, statistics line and counters. Returns the zip archives it put into Temp.
QStringList InstallRun::routeEntries() {
  // An archive with no entries is installed: there is nothing to route.
  const std::vector<ArchiveEntry> entries = reader_.list(state_.currentArchive);
  QStringList innerArchives;
  const std::vector<PlannedEntry> plan = planRoutes(entries);
  uint64_t total = 0;
  for (const PlannedEntry& planned : plan) total += planned.entry.size;
  uint64_t done = 0;
  observer_.progress(done, total);
  reader_.onBytesWritten([&](uint64_t bytes) {
    done += bytes;
    observer_.progress(done, total);
  });
  struct StopReporting {
    ArchiveReader& reader;
    ~StopReporting() { reader.onBytesWritten(nullptr); }
  } stopReporting{reader_};
  for (const PlannedEntry& planned : plan) {
    const ArchiveEntry& entry = planned.entry;
    const Route& route = *planned.route;
    const QString name = entry.name.toLower();  // as the boxes and lines show it
    const QString bare = UnzipComponent::bareName(entry.name);
    const QString folder = route.folder ? state_.destination + QString::fromUtf8(route.folder) : QString();
    // Names the entry's target file, and writes it unless this is a dry run.
    const auto write = [&] {
      observer_.entryRouted(entry.name, folder + QLatin1Char('/') + bare);
      if (!settings_.dryRun) reader_.extract(entry, folder);
    };
    const auto raise = [&] {
      if (route.counter) raiseCounter(totals_.*route.counter);
      if (route.raisesFilesUnzipped) raiseCounter(totals_.filesUnzipped);
    };
    switch (route.kind) {
      case RouteKind::Nested:
        observer_.statisticsLine(QStringLiteral("unzipped ") + name + state_.destination +
                                 QStringLiteral("/Temp"));
        write();
        // A dry run writes no inner archive, so it cannot look inside one.
        if (settings_.dryRun) break;
        state_.nestedFound = true;
        if (!bare.isEmpty() && !innerArchives.contains(bare)) innerArchives.append(bare);
        break;
      case RouteKind::Typed: {
        const QString line = name + QStringLiteral(" ----> ") + folder;
        observer_.boxText(route.box, line);
        observer_.statisticsLine(line);
        raise();
        write();
        break;
      }
      case RouteKind::Readme:
        // The viewer opens the file written for it: the entry's bare name as stored.
        showReadme(bare);
        break;
      case RouteKind::Umod:
        state_.umodFolder = state_.destination + QStringLiteral("/umod/");
        observer_.statisticsLine(name + QStringLiteral("Installed"));
        observer_.boxText(route.box, name + QStringLiteral(" ----> ") + folder);
        state_.umodFile = state_.umodFolder + bare;
        raise();
        write();
        if (settings_.installUmods && !settings_.dryRun)
          observer_.openDocument(state_.umodFile, state_.umodFolder);
        break;
    }
  }
  return innerArchives;
}

void InstallRun::showReadme(const QString& name) {
  if (!settings_.viewText || settings_.dryRun) return;
  const QString folder = ReadmeFolder::extractTextFiles(readmeReader_, state_.currentArchive);
  observer_.openDocument(name, folder);
  // The viewer reads the copy after we return; it stays until the program ends.
  observer_.wait(kWait);
}

void InstallRun::writeLogName() {
  state_.logName = HistoryLog::logNameFor(state_.currentArchive, settings_.shownSource, state_.destination);
  if (settings_.dryRun) return;
  HistoryLog::appendDuringRun({state_.logName}, [this](const QString& text) { observer_.message(text); });
}

// Tells the user why the archive was abandoned, in a box and in the statistics list.
void InstallRun::reportFailure(const QString& archive, int number, const QString& cause) {
  lastCause_ = cause;
  observer_.message(unexpectedErrorText(number));
  observer_.statisticsLine(fileNameOf(archive) + QStringLiteral(" could not be installed: ") + cause);
}

// Removes the archives this archive put into Temp: they are our own copies.
void InstallRun::removeInnerArchives(const QStringList& innerArchives) {
  for (const QString& inner : innerArchives)
    QFile::remove(state_.destination + QStringLiteral("/Temp/") + inner);
}

// Routes the zip archives that an archive put into the destination's Temp folder, `depth` levels
// below the source archive, and deletes them once routed. Returns false when one failed.
bool InstallRun::extractTempFolder(const QStringList& innerArchives, int depth) {
  const QString folder = state_.destination + QStringLiteral("/Temp");
  if (depth > kMaxNesting) {
    reportFailure(state_.currentArchive, ErrorNumber::InvalidFileFormat,
                  QStringLiteral("archives nested more than %1 levels deep").arg(kMaxNesting));
    removeInnerArchives(innerArchives);
    state_.nestedFound = false;
    return false;
  }
  QStringList names;
  try {
    names = readFolderFiles(folder);
  } catch (const NumberedError& error) {
    reportFailure(state_.currentArchive, error.number(), error.description());
    state_.nestedFound = false;
    return false;
  }

  // The depth is put back however the loop ends.
  struct Depth {
    int& depth;
    int saved;
    ~Depth() { depth = saved; }
  } restore{nestingDepth_, nestingDepth_};
  nestingDepth_ = depth;
  bool whole = true;
  for (const QString& name : names) {
    if (!isZipName(name)) {
      observer_.statisticsLine(name + QStringLiteral(" is not a zip File"));
      continue;
    }
    if (!innerArchives.contains(name)) continue;  // not put here by this archive: left alone
    state_.currentArchive = folder + QLatin1Char('/') + name;
    observer_.status(QStringLiteral("Extracting ") + name);
    observer_.cue(RunObserver::Cue::Loading);
    state_.nestedFound = false;
    whole = extractArchive() && whole;
    QFile::remove(folder + QLatin1Char('/') + name);
  }
  state_.nestedFound = false;
  return whole;
}

// ---- the archive step -----------------------------------------------------------------------

// Puts the files the current archive installed on the disk, once for each destination's file system.
void InstallRun::syncDestinations() {
  for (const QString& destination : installedIn_.value(state_.currentArchive))
    FileOperations::syncFileSystem(destination);
}

void InstallRun::moveArchive() {
  if (FileOperations::sameFolder(state_.currentFolder, state_.archiveFolder)) {
    observer_.status(QStringLiteral("Source and Archive folder are the Same"));
    observer_.wait(kWait);
    observer_.status(QStringLiteral("File Moved"));
    return;
  }
  readFolderFiles(state_.archiveFolder);  // a missing archive folder fails here, before anything moves
  observer_.status(QStringLiteral("Moving ") + state_.currentName + QStringLiteral(" to ") +
                   state_.archiveFolder);
  // A move to another file system copies and then deletes the original: first the installed files
  // must be on the disk (the copy makes itself durable). A rename loses nothing and needs none of it.
  if (!FileOperations::sameFileSystem(state_.currentArchive, state_.archiveFolder)) syncDestinations();
  FileOperations::moveReplacing(state_.currentArchive, state_.archiveFolder + state_.currentName);
  observer_.wait(kWait);
  observer_.status(QStringLiteral("File Moved"));
  observer_.sourceFolderChanged();
}

void InstallRun::deleteArchive() {
  observer_.status(QStringLiteral("Deleting ") + state_.currentName + QStringLiteral(" From ") +
                   settings_.sourceFolder);
  observer_.wait(kWait);
  syncDestinations();  // what was installed is on the disk before the only other copy goes
  FileOperations::removeFile(state_.currentArchive);
  observer_.status(QStringLiteral("File Deleted"));
  observer_.sourceFolderChanged();
}

void InstallRun::copyArchive() {
  if (FileOperations::sameFolder(state_.currentFolder, state_.archiveFolder)) {
    observer_.status(QStringLiteral("Source and Archive folder are the Same"));
    observer_.wait(kWait);
  } else {
    readFolderFiles(state_.archiveFolder);
    observer_.status(QStringLiteral("Copying ") + state_.logName + QStringLiteral(" to ") +
                     state_.archiveFolder);
    observer_.wait(kWait);
    observer_.message(state_.currentArchive + QStringLiteral(" -- ") + state_.archiveFolder +
                      state_.currentName);
    FileOperations::copyReplacing(state_.currentArchive, state_.archiveFolder + state_.currentName);
    observer_.status(QStringLiteral("File Copied"));
  }
  observer_.wait(kWait);
  observer_.sourceFolderChanged();
}

void InstallRun::archiveSourceFile() {
  // An empty archive folder stays empty (and so missing): it never becomes the file-system root.
  QString& folder = state_.archiveFolder;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const ArchiveMode mode = settings_.mode;
  if (settings_.dryRun) {
    observer_.archiveStepPlanned(state_.currentArchive, plannedArchiveStep(mode, folder));
    return;
  }
  try {
    const bool needsFolder = mode == ArchiveMode::Move || mode == ArchiveMode::Copy;
    if (needsFolder && folder.isEmpty())
      throw NumberedError(ErrorNumber::PathNotFound, QStringLiteral("no archive folder is set"));
    if (mode == ArchiveMode::Move)
      moveArchive();
    else if (mode == ArchiveMode::Delete)
      deleteArchive();
    else if (mode == ArchiveMode::Copy)
      copyArchive();
    observer_.wait(kWait);
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::PathFileAccess) {
      observer_.message(QStringLiteral("error 75 check for ead only file"));
    } else if (error.number() == ErrorNumber::PathNotFound) {
      const char* what = mode == ArchiveMode::Move ? "Moved" : "Copied";
      observer_.message(QStringLiteral("Warning ") + folder + QStringLiteral(" Does not Exit. Files not ") +
                        QString::fromUtf8(what) +
                        QStringLiteral(" Use Setup to Select valid archive folder"));
    } else {
      observer_.message(unexpectedErrorText(error.number()));
    }
  }
}
