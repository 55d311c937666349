#pragma once

// vorlund-install run as a user runs it, over a root folder of its own: a source folder, a game
// folder, an archive folder and a work folder (where the history log goes), and a settings file.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/zip_builder.h"

struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

class VorlundInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"source", "game/Maps", "archive", "work"})
      ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    writeSettings("Move");
  }

  QString path(const QString& relative) const { return root.filePath(relative); }

  void writeSettings(const char* mode) {
    writeFile(path(QStringLiteral("vorlund.ini")),
              "[Program Settings]\nLocal Install=True\nNetwork Install=False\n[Archive ]\nOption=" +
                  QByteArray(mode) + "\npath=" + QFile::encodeName(path(QStringLiteral("archive"))) +
                  "\n[local UT Folder]\npath=" + QFile::encodeName(path(QStringLiteral("game"))) + "\n");
  }

  // Runs the installer in the work folder, where its history log goes.
  Result install(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(path(QStringLiteral("work")));
    process.start(QStringLiteral(VORLUND_INSTALL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << "vorlund-install did not finish";
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
  }
  QStringList withSettings(const QStringList& rest) const {
    return QStringList{QStringLiteral("--settings"), path(QStringLiteral("vorlund.ini"))} + rest;
  }
  QStringList filesIn(const QString& relative) const {
    QStringList files;
    QDir dir(path(relative));
    // The program's own backups and ledger are not what was installed.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& file : QDir(dir.filePath(sub)).entryList(QDir::Files))
        if (sub != QLatin1String("Vorlund-Backup")) files << sub + QLatin1Char('/') + file;
    files << dir.entryList(QDir::Files);
    files.sort();
    return files;
  }

  QTemporaryDir root;
};
