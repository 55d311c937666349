#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "support/recording_desktop.h"
#include "support/zip_builder.h"

// A fresh session over real folders in a temporary place: a source folder, a local game folder,
// two network game folders and an archive folder; a settings file and the history log in the
// same place; the recording desktop in place of the real one; local installation on.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString path(const QString& relative) const { return root.filePath(relative); }
  QString source() const { return path(QStringLiteral("source")); }
  QString game() const { return path(QStringLiteral("game")); }
  QString net1() const { return path(QStringLiteral("net1")); }
  QString net2() const { return path(QStringLiteral("net2")); }
  QString archiveFolder() const { return path(QStringLiteral("archive")); }

  // Writes an archive into the source folder and re-reads the file list.
  QString addArchive(const QString& name, const std::vector<ZipEntry>& entries);
  // Points the source label and the file list at the source folder.
  void useSourceFolder();
  void useNetworkFolders(const QStringList& folders, bool localToo);
  void setArchiveMode(const QString& mode);

  // The statistics list, line by line.
  QStringList statisticsLines() const;
  // The history log's lines (split at CR LF).
  QStringList logLines() const;
  // The files below `folder`, as relative paths, sorted; what the run's backups keep is not among them.
  QStringList filesBelow(const QString& folder) const;

  QTemporaryDir temporary;
  QDir root;
  QString previousWorkingFolder;
  RecordingDesktop* desk = nullptr;
};
