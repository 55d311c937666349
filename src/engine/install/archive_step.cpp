/*
 * Carries out the archive step once a source archive is installed: run() picks a move, a delete or
 * a copy by the settings' archive mode, or in a dry run only checks the archive folder and reports
 * the planned step to the observer. A real step's failures arrive as a NumberedError, are shown
 * once to the observer and come back as text. A delete, and a move onto another file system, first
 * call syncInstalled so that the installed files are on the disk before the archive is removed.
 */
#include "engine/install/archive_step.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <QString>
#include <functional>
#include <utility>

#include "engine/files/file_operations.h"
#include "engine/files/folder_listing.h"
#include "engine/install/run_observer.h"
#include "engine/numbered_error.h"
#include "engine/settings/archive_mode.h"

namespace {
// What the archive step would do, in words, for a dry run.
QString plannedArchiveStep(ArchiveMode mode, const QString& archiveFolder) {
  // DoNothing, Unknown and any value not listed all fall through to the "stay" text.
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

// Both are split at the last "/": "/src/a.zip" gives the name "a.zip" and the folder "/src/"; a
// path with no "/" gives the whole path as the name and an empty folder.
ArchiveStep::ArchiveStep(QString archive, QString logName, const RunSettings& settings, QString archiveFolder,
                         std::function<void()> syncInstalled, RunObserver& observer)
    : archive_(std::move(archive)),
      name_(archive_.mid(archive_.lastIndexOf(QLatin1Char('/')) + 1)),
      folder_(archive_.left(archive_.lastIndexOf(QLatin1Char('/')) + 1)),
      logName_(std::move(logName)),
      settings_(settings),
      archiveFolder_(std::move(archiveFolder)),
      syncInstalled_(std::move(syncInstalled)),
      observer_(observer) {}

void ArchiveStep::moveArchive() {
  // Nothing is moved when the archive already sits in the archive folder, yet the user sees the
  // same closing text as after a real move.
  if (FileOperations::sameFolder(folder_, archiveFolder_)) {
    observer_.activity(QStringLiteral("Source and Archive folder are the Same"));
    observer_.pause(kPause);
    observer_.activity(QStringLiteral("File Moved"));
    return;
  }
  // readFolderFiles is given the archive folder before the sync and the move, so no installed
  // files are synced for a step that cannot happen.
  readFolderFiles(archiveFolder_);  // a missing archive folder fails here, before anything moves
  observer_.activity(QStringLiteral("Moving ") + name_ + QStringLiteral(" to ") + archiveFolder_);
  // A move to another file system copies and then deletes the original: first the installed files
  // must be on the disk (the copy makes itself durable). A rename loses nothing and needs none of it.
  if (syncsInstalledFiles(ArchiveMode::Move, archive_, archiveFolder_)) syncInstalled_();
  FileOperations::moveReplacing(archive_, archiveFolder_ + name_);
  observer_.pause(kPause);
  observer_.activity(QStringLiteral("File Moved"));
  observer_.sourceFolderChanged();
}

bool ArchiveStep::syncsInstalledFiles(ArchiveMode mode, const QString& archive,
                                      const QString& archiveFolder) {
  // For example, a Move within one file system is a rename and returns false, and Copy and
  // DoNothing always return false.
  if (mode == ArchiveMode::Delete) return true;
  return mode == ArchiveMode::Move && !FileOperations::sameFileSystem(archive, archiveFolder);
}

void ArchiveStep::deleteArchive() {
  observer_.activity(QStringLiteral("Deleting ") + name_ + QStringLiteral(" From ") + settings_.sourceFolder);
  observer_.pause(kPause);
  syncInstalled_();  // what was installed is on the disk before the only other copy goes
  FileOperations::removeFile(archive_);
  observer_.activity(QStringLiteral("File Deleted"));
  observer_.sourceFolderChanged();
}

void ArchiveStep::copyArchive() {
  // A copy onto itself is skipped, but the pauses and the source-folder notice still run.
  if (FileOperations::sameFolder(folder_, archiveFolder_)) {
    observer_.activity(QStringLiteral("Source and Archive folder are the Same"));
    observer_.pause(kPause);
  } else {
    readFolderFiles(archiveFolder_);
    observer_.activity(QStringLiteral("Copying ") + logName_ + QStringLiteral(" to ") + archiveFolder_);
    observer_.pause(kPause);
    observer_.message(archive_ + QStringLiteral(" -- ") + archiveFolder_ + name_);
    FileOperations::copyReplacing(archive_, archiveFolder_ + name_);
    observer_.activity(QStringLiteral("File Copied"));
  }
  observer_.pause(kPause);
  observer_.sourceFolderChanged();
}

QString ArchiveStep::run() {
  const QString& folder = archiveFolder_;
  const ArchiveMode mode = settings_.mode;
  const bool needsFolder = mode == ArchiveMode::Move || mode == ArchiveMode::Copy;
  // The dry run tests that the folder exists instead of reading it, so it never throws and always
  // leaves the archive where it is.
  if (settings_.dryRun) {
    // What the real step would fail for, the dry run says it would fail for (it stays).
    if (needsFolder && folder.isEmpty()) return QStringLiteral("no archive folder is set");
    if (needsFolder && !QFileInfo(folder).isDir()) return folder + QStringLiteral(" does not exist");
    observer_.archiveStepPlanned(archive_, plannedArchiveStep(mode, folder));
    return {};
  }
  try {
    // An empty archive folder is raised as PathNotFound, so it gets the same warning and returned
    // text as a folder that does not exist.
    if (needsFolder && folder.isEmpty())
      throw NumberedError(ErrorNumber::PathNotFound, QStringLiteral("no archive folder is set"));
    // DoNothing and Unknown match no branch and get only the closing pause.
    if (mode == ArchiveMode::Move)
      moveArchive();
    else if (mode == ArchiveMode::Delete)
      deleteArchive();
    else if (mode == ArchiveMode::Copy)
      copyArchive();
    observer_.pause(kPause);
    return {};
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::PathFileAccess) {
      observer_.message(QStringLiteral("error 75 check for ead only file"));
    } else if (error.number() == ErrorNumber::PathNotFound) {
      // The warning says "Moved" for a move and "Copied" for every other mode.
      const char* what = mode == ArchiveMode::Move ? "Moved" : "Copied";
      observer_.message(QStringLiteral("Warning ") + folder + QStringLiteral(" Does not Exit. Files not ") +
                        QString::fromUtf8(what) +
                        QStringLiteral(" Use Setup to Select valid archive folder"));
    } else {
      observer_.errorNumber(unexpectedErrorText(error.number()));
    }
    // A full disk gets a prefix, so the run can tell that the archive folder, not the destination,
    // ran out of space.
    if (error.number() == ErrorNumber::DiskFull)
      return QStringLiteral("archive folder full: ") + error.description();
    return error.description();
  }
}
