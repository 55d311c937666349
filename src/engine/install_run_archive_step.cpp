// The archive step: once a source archive is in every destination, it is moved to the archive
// folder, deleted, copied there, or left, as the archive mode says.
#include <QLatin1Char>
#include <QString>

#include "engine/archive_mode.h"
#include "engine/file_operations.h"
#include "engine/folder_listing.h"
#include "engine/install_run.h"
#include "engine/numbered_error.h"
#include "engine/run_observer.h"

namespace {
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

// Puts the files the current archive installed on the disk, once for each destination's file system.
void InstallRun::syncDestinations() {
  for (const QString& destination : installedIn_.value(state_.currentArchive))
    FileOperations::syncFileSystem(held(destination).root());
}

void InstallRun::moveArchive() {
  if (FileOperations::sameFolder(state_.currentFolder, state_.archiveFolder)) {
    observer_.activity(QStringLiteral("Source and Archive folder are the Same"));
    observer_.pause(kPause);
    observer_.activity(QStringLiteral("File Moved"));
    return;
  }
  readFolderFiles(state_.archiveFolder);  // a missing archive folder fails here, before anything moves
  observer_.activity(QStringLiteral("Moving ") + state_.currentName + QStringLiteral(" to ") +
                     state_.archiveFolder);
  // A move to another file system copies and then deletes the original: first the installed files
  // must be on the disk (the copy makes itself durable). A rename loses nothing and needs none of it.
  if (!FileOperations::sameFileSystem(state_.currentArchive, state_.archiveFolder)) syncDestinations();
  FileOperations::moveReplacing(state_.currentArchive, state_.archiveFolder + state_.currentName);
  observer_.pause(kPause);
  observer_.activity(QStringLiteral("File Moved"));
  observer_.sourceFolderChanged();
}

void InstallRun::deleteArchive() {
  observer_.activity(QStringLiteral("Deleting ") + state_.currentName + QStringLiteral(" From ") +
                     settings_.sourceFolder);
  observer_.pause(kPause);
  syncDestinations();  // what was installed is on the disk before the only other copy goes
  FileOperations::removeFile(state_.currentArchive);
  observer_.activity(QStringLiteral("File Deleted"));
  observer_.sourceFolderChanged();
}

void InstallRun::copyArchive() {
  if (FileOperations::sameFolder(state_.currentFolder, state_.archiveFolder)) {
    observer_.activity(QStringLiteral("Source and Archive folder are the Same"));
    observer_.pause(kPause);
  } else {
    readFolderFiles(state_.archiveFolder);
    observer_.activity(QStringLiteral("Copying ") + state_.logName + QStringLiteral(" to ") +
                       state_.archiveFolder);
    observer_.pause(kPause);
    observer_.message(state_.currentArchive + QStringLiteral(" -- ") + state_.archiveFolder +
                      state_.currentName);
    FileOperations::copyReplacing(state_.currentArchive, state_.archiveFolder + state_.currentName);
    observer_.activity(QStringLiteral("File Copied"));
  }
  observer_.pause(kPause);
  observer_.sourceFolderChanged();
}

QString InstallRun::archiveSourceFile() {
  // An empty archive folder stays empty (and so missing): it never becomes the file-system root.
  QString& folder = state_.archiveFolder;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const ArchiveMode mode = settings_.mode;
  if (settings_.dryRun) {
    observer_.archiveStepPlanned(state_.currentArchive, plannedArchiveStep(mode, folder));
    return {};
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
    observer_.pause(kPause);
    return {};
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
    if (error.number() == ErrorNumber::DiskFull)
      return QStringLiteral("archive folder full: ") + error.description();
    return error.description();
  }
}
