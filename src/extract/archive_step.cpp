/*
 * Carries out the archive step for SessionState.CurrentArchive. ArchiveSourceFile makes the
 * archive folder end in "/", parses the stored mode and hands off to move, delete or copy. Each of
 * these writes its progress to the status label, pauses briefly so the text can be read, and
 * refreshes the file list. File operations raise NumberedError, and reportFailure turns each one
 * into a single message. The Unknown and DoNothing modes only perform the closing wait.
 */
#include "extract/archive_step.h"

#include <QString>

#include "app/main_window.h"
#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/file_operations.h"
#include "engine/numbered_error.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"

namespace InstallModule {
namespace {
constexpr int kWait = 500;

void status(const QString& text) { win<Form1>().Label17->setText(text); }

void moveArchive() {
  Form1& main = win<Form1>();
  // When the source folder is the archive folder, the file already stands where a move would put
  // it, so only the status texts are shown.
  if (FileOperations::sameFolder(SessionState.CurrentFolder, SessionState.ArchiveFolder)) {
    status(QStringLiteral("Source and Archive folder are the Same"));
    desktop().wait(kWait);
    status(QStringLiteral("File Moved"));
    return;
  }
  main.File2->setPath(SessionState.ArchiveFolder);
  status(QStringLiteral("Moving ") + SessionState.CurrentName + QStringLiteral(" to ") +
         SessionState.ArchiveFolder);
  main.repaintNow();
  // ArchiveFolder already ends in "/", so plain joining gives the target path, for example
  // "/games/old/" + "maps.zip".
  FileOperations::moveReplacing(SessionState.CurrentArchive,
                                SessionState.ArchiveFolder + SessionState.CurrentName);
  desktop().wait(kWait);
  status(QStringLiteral("File Moved"));
  main.File1->refresh();
}

void deleteArchive() {
  Form1& main = win<Form1>();
  status(QStringLiteral("Deleting ") + SessionState.CurrentName + QStringLiteral(" From ") +
         SessionState.SourceFolder);
  main.repaintNow();
  desktop().wait(kWait);
  FileOperations::removeFile(SessionState.CurrentArchive);
  status(QStringLiteral("File Deleted"));
  main.File1->refresh();
}

void copyArchive() {
  Form1& main = win<Form1>();
  if (FileOperations::sameFolder(SessionState.CurrentFolder, SessionState.ArchiveFolder)) {
    status(QStringLiteral("Source and Archive folder are the Same"));
    desktop().wait(kWait);
  } else {
    main.File2->setPath(SessionState.ArchiveFolder);
    status(QStringLiteral("Copying ") + SessionState.LogName + QStringLiteral(" to ") +
           SessionState.ArchiveFolder);
    main.repaintNow();
    desktop().wait(kWait);
    showMessage(SessionState.CurrentArchive + QStringLiteral(" -- ") + SessionState.ArchiveFolder +
                SessionState.CurrentName);
    FileOperations::copyReplacing(SessionState.CurrentArchive,
                                  SessionState.ArchiveFolder + SessionState.CurrentName);
    status(QStringLiteral("File Copied"));
  }
  desktop().wait(kWait);
  main.File1->refresh();
}

// Two error numbers get their own messages. The path-not-found text says "Moved" for Move and
// "Copied" for any other mode.
void reportFailure(const NumberedError& error, ArchiveMode mode) {
  if (error.number() == ErrorNumber::PathFileAccess) {
    showMessage(QStringLiteral("error 75 check for ead only file"));
  } else if (error.number() == ErrorNumber::PathNotFound) {
    const char* what = mode == ArchiveMode::Move ? "Moved" : "Copied";
    showMessage(QStringLiteral("Warning ") + SessionState.ArchiveFolder +
                QStringLiteral(" Does not Exit. Files not ") + QString::fromUtf8(what) +
                QStringLiteral(" Use Setup to Select valid archive folder"));
  } else {
    showMessage(unexpectedErrorText(error.number()));
  }
}
}  // namespace

void ArchiveSourceFile() {
  // An empty archive folder stays empty (and so missing): it never becomes the file-system root.
  if (!SessionState.ArchiveFolder.isEmpty() && !SessionState.ArchiveFolder.endsWith(QLatin1Char('/')))
    SessionState.ArchiveFolder += QLatin1Char('/');
  // Parsing is exact, so a stored "move" gives Unknown and none of the three actions runs.
  const ArchiveMode mode = parseArchiveMode(SessionState.ArchiveMode);
  try {
    const bool needsFolder = mode == ArchiveMode::Move || mode == ArchiveMode::Copy;
    // The check comes before any action, so Move or Copy with no folder set ends in the
    // path-not-found message instead of acting.
    if (needsFolder && SessionState.ArchiveFolder.isEmpty())
      throw NumberedError(ErrorNumber::PathNotFound, QStringLiteral("no archive folder is set"));
    if (mode == ArchiveMode::Move)
      moveArchive();
    else if (mode == ArchiveMode::Delete)
      deleteArchive();
    else if (mode == ArchiveMode::Copy)
      copyArchive();
    // This wait runs for every mode, Unknown and DoNothing included.
    desktop().wait(kWait);
  } catch (const NumberedError& error) {
    reportFailure(error, mode);
  }
}

}  // namespace InstallModule
