/*
 * Reads a run's settings from the stored settings file for runs no window starts, and keeps the
 * saturating session counter.
 */
#include "engine/install/run_settings.h"

#include <QString>
#include <chrono>
#include <cstdint>

#include "engine/settings/archive_mode.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

void raiseCounter(int16_t& counter) {
  // Saturates instead of wrapping: 32767 stays 32767 rather than turning negative.
  if (counter < INT16_MAX) ++counter;
}

RunSettings runSettingsFromFile(const INITool& store) {
  RunSettings settings;
  settings.sourceFolder = SettingsFile::read(store, SettingsFile::SourceFolder);
  // The stored source folder serves as the shown name and as the folder visited. The start stays
  // Batch, and settings the file does not hold (reinstall, dry run, ssh program, warning delay)
  // keep their defaults.
  settings.shownSource = settings.sourceFolder;
  settings.listFolder = settings.sourceFolder;
  settings.installLocal = SettingsFile::isOn(store, SettingsFile::LocalInstall);
  settings.installNetwork = SettingsFile::isOn(store, SettingsFile::NetworkInstall);
  settings.localFolder = SettingsFile::read(store, SettingsFile::LocalGameFolder);
  settings.networkFolders = SettingsFile::readNetworkFolders(store);
  settings.redirectFolder = SettingsFile::read(store, SettingsFile::RedirectFolder);
  settings.mode = parseArchiveMode(SettingsFile::read(store, SettingsFile::ArchiveOption));
  settings.archiveFolder = SettingsFile::read(store, SettingsFile::ArchivePath);
  settings.viewText = SettingsFile::isOn(store, SettingsFile::ViewText);
  settings.installUmods = SettingsFile::isOn(store, SettingsFile::InstallUmods);
  settings.allowPackageVersionChange = SettingsFile::isOn(store, SettingsFile::AllowPackageVersionChange);
  settings.writeServerPackages = SettingsFile::isOn(store, SettingsFile::WriteServerPackages);
  settings.networkTimeout = networkTimeoutFrom(SettingsFile::read(store, SettingsFile::NetworkTimeout));
  return settings;
}

std::chrono::milliseconds networkTimeoutFrom(const QString& stored) {
  bool number = false;
  // Surrounding spaces are dropped first, so " 30 " is 30 seconds.
  const int seconds = stored.trimmed().toInt(&number);
  // A day at most: a timeout that never comes is no timeout.
  if (!number || seconds <= 0 || seconds > 86400) return RunSettings{}.networkTimeout;
  return std::chrono::seconds(seconds);
}
