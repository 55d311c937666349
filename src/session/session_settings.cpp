/*
 * Wraps the settings file functions around the session's store. With no store set, every read is
 * empty, every write returns false and isOn is false. Each failed write goes through reported,
 * which shows at most one message until resetWriteFailureNotice clears the flag.
 */
#include "session/session_settings.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "engine/settings/ini_tool.h"
#include "platform/desktop_services.h"
#include "session/session_state.h"

namespace SessionSettings {
using SettingsFile::Key;

namespace {
// Set by the first failure message; only resetWriteFailureNotice clears it.
bool& writeFailureReported() {
  static bool reported = false;
  return reported;
}

// Why the settings file cannot be written, in words.
QString whyNotWritable(const QString& file) {
  // Checked in order, the folder before the file; when none of these holds, the replace step is
  // blamed.
  const QFileInfo folder(QFileInfo(file).absolutePath());
  if (!folder.exists()) return QStringLiteral("its folder cannot be made");
  if (!folder.isWritable()) return QStringLiteral("its folder is read-only");
  if (QFileInfo::exists(file) && !QFileInfo(file).isReadable()) return QStringLiteral("it cannot be read");
  return QStringLiteral("it could not be replaced");
}

bool reported(bool written) {
  // Passes the write's result through unchanged; a message is shown only for the first failure,
  // and only while a store is set.
  if (written || writeFailureReported() || !SessionState.Settings) return written;
  writeFailureReported() = true;
  const QString file = SessionState.Settings->FileName();
  showMessage(QStringLiteral("The settings could not be saved: ") + file + QStringLiteral(": ") +
              whyNotWritable(file));
  return written;
}
}  // namespace

void resetWriteFailureNotice() { writeFailureReported() = false; }

QString read(const Key& key) {
  return SessionState.Settings ? SettingsFile::read(*SessionState.Settings, key) : QString();
}

bool write(const Key& key, const QString& value) {
  return SessionState.Settings && reported(SettingsFile::write(*SessionState.Settings, key, value));
}

bool write(const Key& key, bool value) {
  return SessionState.Settings && reported(SettingsFile::write(*SessionState.Settings, key, value));
}

bool isOn(const Key& key) { return SessionState.Settings && SettingsFile::isOn(*SessionState.Settings, key); }

QStringList readNetworkFolders() {
  return SessionState.Settings ? SettingsFile::readNetworkFolders(*SessionState.Settings) : QStringList();
}

void writeNetworkFolders(const QStringList& folders) {
  if (!SessionState.Settings) return;
  // Goes one past the last folder and writes an empty value there: three folders write the keys
  // for indexes 0, 1 and 2, then an empty one for index 3.
  for (int i = 0; i <= folders.size(); ++i)
    write({SettingsFile::NetworkFoldersSection, SettingsFile::networkKey(i).toUtf8().constData()},
          i < folders.size() ? folders[i] : QString());
}

}  // namespace SessionSettings
