#include "settings/settings_file.h"

#include "app/session_state.h"
#include "engine/ini_tool.h"
#include "engine/program_folder.h"

namespace SettingsFile {

QString filePath() { return ProgramFolder::path() + QStringLiteral("/vorlund.ini"); }

QString read(const Key& key) {
  if (!SessionState.Settings) return {};
  return SessionState.Settings->GetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name),
                                         QString());
}

bool write(const Key& key, const QString& value) {
  if (!SessionState.Settings) return false;
  return SessionState.Settings->SetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name), value);
}

bool write(const Key& key, bool value) {
  return write(key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool isOn(const Key& key) { return read(key) == QLatin1String("True"); }

QString networkKey(int position) { return QStringLiteral("path%1").arg(position); }

QStringList readNetworkFolders() {
  QStringList folders;
  for (int i = 0; i <= 32767; ++i) {
    const QString folder = read({NetworkFoldersSection, networkKey(i).toUtf8().constData()});
    if (folder.isEmpty()) break;
    folders.append(folder);
  }
  return folders;
}

void writeNetworkFolders(const QStringList& folders) {
  for (int i = 0; i <= folders.size(); ++i) {
    const QString key = networkKey(i);
    write({NetworkFoldersSection, key.toUtf8().constData()}, i < folders.size() ? folders[i] : QString());
  }
}

}  // namespace SettingsFile
