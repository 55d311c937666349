/*
 * Lets callers read and write settings without holding the store: each call goes through
 * SessionState.Settings. While no store is set, reads give empty text or an empty list, writes and
 * isOn give false, and writeNetworkFolders does nothing.
 */
#include "settings/settings_file.h"

#include <QString>
#include <QStringList>

#include "app/session_state.h"
#include "engine/ini_tool.h"

namespace SettingsFile {

QString read(const Key& key) { return SessionState.Settings ? read(*SessionState.Settings, key) : QString(); }

bool write(const Key& key, const QString& value) {
  return SessionState.Settings && write(*SessionState.Settings, key, value);
}

bool write(const Key& key, bool value) {
  return SessionState.Settings && write(*SessionState.Settings, key, value);
}

bool isOn(const Key& key) { return SessionState.Settings && isOn(*SessionState.Settings, key); }

QStringList readNetworkFolders() {
  return SessionState.Settings ? readNetworkFolders(*SessionState.Settings) : QStringList();
}

void writeNetworkFolders(const QStringList& folders) {
  if (SessionState.Settings) writeNetworkFolders(*SessionState.Settings, folders);
}

}  // namespace SettingsFile
