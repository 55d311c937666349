#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <vector>

#include "support/qt_printers.h"

// Builds real zip archives with libzip for the tests.
struct ZipEntry {
  QByteArray name;  // raw bytes as stored in the archive
  QByteArray data;
  bool stored = false;     // no compression
  bool symlink = false;    // a Unix symlink entry; data is the link target
  bool encrypted = false;  // AES-256 with a password
};

// Writes the archive; fails the calling test when libzip refuses.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries);

// Entries for convenience: name with content "<name> content".
ZipEntry entry(const char* name);

// Reads a whole file.
QByteArray readFile(const QString& path);
// Every file below a game folder (hidden ones too) with its bytes, by path relative to it; the
// program's own backups and ledger (Vorlund-Backup) are not among them.
QMap<QString, QByteArray> gameFilesOf(const QString& folder);
// Writes a file, making the folders above it.
void writeFile(const QString& path, const QByteArray& data);

// Replaces the first occurrence of `from` in a file by `to` (same length).
void patchFile(const QString& path, const QByteArray& from, const QByteArray& to);
