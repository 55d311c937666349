/*
 * Decides where vorlund.ini lives and reads and writes the program's keys through INITool.
 * locationFor checks the cases in order: an installed program goes to the configuration folder;
 * otherwise an existing file beside the program is used; otherwise a writable program folder is
 * used; otherwise the configuration folder. filePath, location and fallbackNotice pass the running
 * program's folder and the generic configuration folder to the matching *For functions, so callers
 * can also give their own folders. Network folders are stored as numbered keys path0, path1, … and
 * the list ends at the first empty value.
 */
#include "engine/settings/settings_file.h"

#include <QChar>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLatin1String>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "engine/settings/ini_tool.h"
#include "engine/settings/program_folder.h"

namespace SettingsFile {

bool isInstalledProgram(const QString& programFolder) {
  // An installed program finds its sounds in ../share/vorlund; a build tree or an unpacked copy
  // keeps them beside itself.
  return QFileInfo(QDir::cleanPath(programFolder + QStringLiteral("/../share/vorlund"))).isDir();
}

Location locationFor(const QString& programFolder, const QString& configFolder) {
  const QString beside = programFolder + QStringLiteral("/vorlund.ini");
  const QString inConfig = configFolder + QStringLiteral("/vorlund/vorlund.ini");
  // Being installed wins even over a vorlund.ini already beside the program; fallbackNoticeFor
  // tells the user that such a file is no longer read.
  if (isInstalledProgram(programFolder))
    return {inConfig,
            QStringLiteral("the user's configuration folder: Vorlund is installed in ") + programFolder};
  if (QFileInfo::exists(beside))
    return {beside, QStringLiteral("beside the program, which keeps its own settings file")};
  if (QFileInfo(programFolder).isWritable())
    return {beside, QStringLiteral("beside the program, whose folder is writable")};
  return {inConfig, QStringLiteral("the user's configuration folder: the program's folder ") + programFolder +
                        QStringLiteral(" is read-only")};
}

QString filePathFor(const QString& programFolder, const QString& configFolder) {
  return locationFor(programFolder, configFolder).file;
}

namespace {
QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
}  // namespace

QString filePath() { return filePathFor(ProgramFolder::path(), configFolder()); }
Location location() { return locationFor(ProgramFolder::path(), configFolder()); }

QString fallbackNoticeFor(const QString& programFolder, const QString& configFolder) {
  const QString file = filePathFor(programFolder, configFolder);
  // No notice is given when the file lies beside the program or already exists, for instance after
  // the first write has created it in the configuration folder.
  if (file.startsWith(programFolder + QLatin1Char('/')) || QFileInfo::exists(file)) return {};
  const QString beside = programFolder + QStringLiteral("/vorlund.ini");
  if (isInstalledProgram(programFolder) && QFileInfo::exists(beside))
    return QStringLiteral("Settings are kept in ") + file + QStringLiteral(" (") + beside +
           QStringLiteral(" is no longer read: Vorlund is installed)");
  if (isInstalledProgram(programFolder))
    return QStringLiteral("Settings are kept in ") + file + QStringLiteral(": Vorlund is installed in ") +
           programFolder;
  // For a program that is not installed, a file outside its folder is only chosen when that folder
  // is read-only and holds no vorlund.ini.
  return QStringLiteral("Settings are kept in ") + file + QStringLiteral(": the program's folder ") +
         programFolder + QStringLiteral(" is read-only");
}

QString fallbackNotice() { return fallbackNoticeFor(ProgramFolder::path(), configFolder()); }

QString networkKey(int position) { return QStringLiteral("path%1").arg(position); }

QString read(const INITool& store, const Key& key) {
  // Because the default is empty, an absent, empty or "Unknown" value all read as empty text.
  return store.GetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name), QString());
}

bool write(INITool& store, const Key& key, const QString& value) {
  return store.SetEntry(QString::fromUtf8(key.section), QString::fromUtf8(key.name), value);
}

bool write(INITool& store, const Key& key, bool value) {
  return write(store, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

// Anything else is off, including "true" in lower case and a missing key.
bool isOn(const INITool& store, const Key& key) { return read(store, key) == QLatin1String("True"); }

QStringList readNetworkFolders(const INITool& store) {
  // One reading of the file for the whole list: a LAN host may keep thousands of folders.
  const QHash<QString, QString> section = store.GetSection(QString::fromUtf8(NetworkFoldersSection));
  QStringList folders;
  // The list stops at the first gap: with path0 and path2 set but path1 empty, only path0 is
  // returned. The loop also never looks past path32767.
  for (int i = 0; i <= 32767; ++i) {
    // GetSection gives keys back case-folded, so the lookup key is folded the same way; a "Path3"
    // line in the file still matches.
    const QString folder = section.value(networkKey(i).toCaseFolded());
    if (folder.isEmpty()) break;
    folders.append(folder);
  }
  return folders;
}

void writeNetworkFolders(INITool& store, const QStringList& folders) {
  // The loop runs one step past the list to write an empty value at path<n>, which ends the list
  // for readNetworkFolders; keys stored beyond it are left alone but are no longer read.
  for (int i = 0; i <= folders.size(); ++i) {
    const QString key = networkKey(i);
    // The temporary UTF-8 bytes live until the end of this full expression, so the name pointer
    // the Key borrows is valid for the whole write.
    write(store, {NetworkFoldersSection, key.toUtf8().constData()},
          i < folders.size() ? folders[i] : QString());
  }
}

}  // namespace SettingsFile
