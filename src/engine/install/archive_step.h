#pragma once

#include <QString>
#include <functional>

#include "engine/install/run_settings.h"
#include "engine/settings/archive_mode.h"

class RunObserver;

// The archive step: once a source archive is in every destination, it is moved to the archive
// folder, deleted, copied there, or left, as the archive mode says, with the status texts and
// pauses the user follows it by. In a dry run it only says what it would do.
class ArchiveStep {
 public:
  // The pause after each step.
  static constexpr int kPause = 500;

  // `archive` is the source archive's path and `logName` its name in the history log;
  // `archiveFolder` ends in "/" unless it is empty (none set). `syncInstalled` puts the files the
  // archive installed on the disk, for a step that leaves no other copy of them.
  ArchiveStep(QString archive, QString logName, const RunSettings& settings, QString archiveFolder,
              std::function<void()> syncInstalled, RunObserver& observer);

  // Does the step. Returns why it could not, or nothing when it did (or had nothing to do).
  QString run();

  // Whether the step for `archive` in `mode` first puts the installed files on the disk: a delete,
  // and a move that copies (onto another file system).
  static bool syncsInstalledFiles(ArchiveMode mode, const QString& archive, const QString& archiveFolder);

 private:
  void moveArchive();
  void deleteArchive();
  void copyArchive();

  const QString archive_;
  const QString name_;    // the archive's file name
  const QString folder_;  // the folder it is in, ending in "/"
  const QString logName_;
  const RunSettings& settings_;
  const QString archiveFolder_;
  std::function<void()> syncInstalled_;
  RunObserver& observer_;
};
