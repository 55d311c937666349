#include "cli/addon_commands.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/install/addon_files.h"
#include "engine/install/addon_listing.h"
#include "engine/install/run_settings.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {
constexpr int kDone = 0;
constexpr int kSomeFailed = 1;
}  // namespace

namespace AddonCommands {

void printLine(std::FILE* stream, const QString& text) {
  const QByteArray bytes = EntryNames::escaped(text).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

void printFields(const QStringList& fields) {
  QStringList escaped;
  for (const QString& field : fields) escaped << EntryNames::escaped(field);
  const QByteArray bytes = escaped.join(QLatin1Char('\t')).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

QStringList gameFolders(const QStringList& given, const QString& settingsFile, QString* error) {
  if (!given.isEmpty()) {
    QStringList absolute;
    for (const QString& folder : given) absolute << QFileInfo(folder).absoluteFilePath();
    return absolute;
  }
  const QString settingsPath = settingsFile.isEmpty() ? SettingsFile::filePath() : settingsFile;
  const QFileInfo settingsInfo(settingsPath);
  if (!settingsInfo.isFile() || !settingsInfo.isReadable()) {
    *error = QStringLiteral("cannot read the settings file ") + settingsPath +
             (settingsInfo.exists() ? QStringLiteral(" (not a readable file)")
                                    : QStringLiteral(" (there is none)")) +
             QStringLiteral(": give game folders, or --settings, or set Vorlund up in its window first");
    return {};
  }
  INITool store;
  store.setFileName(settingsInfo.absoluteFilePath());
  const RunSettings settings = runSettingsFromFile(store);
  QStringList folders;
  if (!settings.localFolder.isEmpty()) folders << settings.localFolder;
  folders += settings.networkFolders;
  if (folders.isEmpty())
    *error =
        QStringLiteral("the settings file ") + settingsPath +
        QStringLiteral(" names no game folder (no local UT folder, no network folder): give game folders");
  return folders;
}

int list(const QStringList& folders, bool tsv) {
  const AddonListing listing = AddonListing::read(folders);
  for (const QString& problem : listing.problems)
    printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  for (const AddonListing::Entry& entry : listing.entries) {
    if (tsv) {
      printFields({entry.name, QString::fromLatin1(entry.id), entry.installed, QString::number(entry.files),
                   entry.folders.join(QLatin1Char(';')), entry.neededBy.join(QLatin1Char(';'))});
      continue;
    }
    printLine(stdout, QStringLiteral("%1  %2  %3  %4 file(s)  in %5%6")
                          .arg(entry.name, QString::fromLatin1(entry.id.left(12)),
                               AddonListing::shownDate(entry.installed))
                          .arg(entry.files)
                          .arg(entry.folders.join(QStringLiteral(", ")),
                               entry.neededBy.isEmpty() ? QString()
                                                        : QStringLiteral("  needed by ") +
                                                              entry.neededBy.join(QStringLiteral(", "))));
  }
  return listing.problems.isEmpty() ? kDone : kSomeFailed;
}

int listFiles(const QStringList& folders, const QStringList& namesOrIds, bool tsv) {
  const AddonFiles::Listing listing = AddonFiles::filesOf(folders, namesOrIds);
  for (const QString& problem : listing.problems)
    printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  for (const AddonFiles::AddonRows& addon : listing.addons) {
    if (!tsv)
      printLine(stdout, QStringLiteral("%1  %2  in %3")
                            .arg(addon.name, QString::fromLatin1(addon.id.left(12)),
                                 addon.folders.join(QStringLiteral(", "))));
    for (const AddonFiles::FileRow& file : addon.files) {
      const QString how = file.replaced ? QStringLiteral("replaced") : QStringLiteral("added");
      if (tsv) {
        printFields({addon.name, file.folder, file.path, QString::number(file.size), how, file.replacedWhat,
                     file.replacedBy});
        continue;
      }
      QString line =
          QStringLiteral("  %1/%2  %3 bytes  %4").arg(file.folder, file.path).arg(file.size).arg(how);
      if (!file.replacedWhat.isEmpty())
        line += QStringLiteral(" (the version of ") + file.replacedWhat + QLatin1Char(')');
      if (!file.replacedBy.isEmpty()) line += QStringLiteral("; written since by ") + file.replacedBy;
      printLine(stdout, line);
    }
  }
  return listing.problems.isEmpty() ? kDone : kSomeFailed;
}

int owners(const QStringList& paths, bool tsv) {
  QStringList problems;
  const std::vector<AddonFiles::Owner> found = AddonFiles::ownersOf(paths, &problems);
  for (const QString& problem : problems) printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  bool allFound = problems.isEmpty();
  for (const AddonFiles::Owner& owner : found) {
    const bool located =
        owner.kind != AddonFiles::OwnerKind::NoGameFolder && owner.kind != AddonFiles::OwnerKind::Missing;
    allFound = allFound && located;
    if (tsv)
      printFields({owner.path, owner.folder, owner.relative, AddonFiles::ownerText(owner),
                   QString::fromLatin1(owner.id)});
    else
      printLine(located ? stdout : stderr, (located ? QString() : QStringLiteral("vorlund-install: ")) +
                                               owner.path + QStringLiteral(": ") +
                                               AddonFiles::ownerText(owner));
  }
  return allFound ? kDone : kSomeFailed;
}

QString settingsRedirect(const QString& settingsFile) {
  const QString settingsPath = settingsFile.isEmpty() ? SettingsFile::filePath() : settingsFile;
  if (!QFileInfo(settingsPath).isReadable()) return {};
  INITool store;
  store.setFileName(QFileInfo(settingsPath).absoluteFilePath());
  return runSettingsFromFile(store).redirectFolder;
}

}  // namespace AddonCommands
