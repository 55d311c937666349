#pragma once

#include <QString>
#include <QStringList>

#include "engine/settings/settings_file.h"

// The settings file through the session's store: what the windows read and write. The keys are
// the settings file table's (SettingsFile).
namespace SessionSettings {
using SettingsFile::Key;

// Reads a key through the session's store with an empty default.
QString read(const Key& key);
// Writes a key through the session's store; the result is the store's. The first failed write of a
// session tells the user which file could not be written and why; later ones are silent.
bool write(const Key& key, const QString& value);
bool write(const Key& key, bool value);
// An on/off option is on only when it reads exactly "True".
bool isOn(const Key& key);
// The stored network folders, and storing them, through the session's store.
QStringList readNetworkFolders();
void writeNetworkFolders(const QStringList& folders);
// Forgets that a failed write was already reported (a new session).
void resetWriteFailureNotice();

}  // namespace SessionSettings
