#include "engine/settings/settings_file.h"

#include <QChar>
#include <QFileInfo>
#include <QHash>
#include <QLatin1String>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "engine/settings/ini_tool.h"
#include "engine/settings/program_folder.h"

namespace SettingsFile {

QString filePathFor(const QString& programFolder, const QString& configFolder) {
  const QString beside = programFolder + QStringLiteral("/vorlund.ini");
  if (QFileInfo::exists(beside) || QFileInfo(programFolder).isWritable()) return beside;
  return configFolder + QStringLiteral("/vorlund/vorlund.ini");
}

namespace {
QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
}  // namespace

QString filePath() { return filePathFor(ProgramFolder::path(), configFolder()); }

QString fallbackNoticeFor(const QString& programFolder, const QString& configFolder) {
  const QString file = filePathFor(programFolder, configFolder);
  if (file.startsWith(programFolder + QLatin1Char('/')) || QFileInfo::exists(file)) return {};
  return QStringLiteral("Settings are kept in ") + file + QStringLiteral(": the program's folder ") +
         programFolder + QStringLiteral(" is read-only");
}

QString fallbackNotice() { return fallbackNoticeFor(ProgramFolder::path(), configFolder()); }

QString networkKey(int position) { return QStringLiteral("path%1").arg(position); }

QString read(const INITool& store, const Key& key) {
  return store.GetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name), QString());
}

bool write(INITool& store, const Key& key, const QString& value) {
  return store.SetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name), value);
}

bool write(INITool& store, const Key& key, bool value) {
  return write(store, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool isOn(const INITool& store, const Key& key) { return read(store, key) == QLatin1String("True"); }

QStringList readNetworkFolders(const INITool& store) {
  // One reading of the file for the whole list: a LAN host may keep thousands of folders.
  const QHash<QString, QString> section = store.GetSection(QString::fromUtf8(NetworkFoldersSection));
  QStringList folders;
  for (int i = 0; i <= 32767; ++i) {
    const QString folder = section.value(networkKey(i).toCaseFolded());
    if (folder.isEmpty()) break;
    folders.append(folder);
  }
  return folders;
}

void writeNetworkFolders(INITool& store, const QStringList& folders) {
  for (int i = 0; i <= folders.size(); ++i) {
    const QString key = networkKey(i);
    write(store, {NetworkFoldersSection, key.toUtf8().constData()},
          i < folders.size() ? folders[i] : QString());
  }
}

}  // namespace SettingsFile
