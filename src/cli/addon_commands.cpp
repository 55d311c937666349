/*
 * Serves the command-line tool. It chooses which game folders a command works on, and reports
 * which add-on put each given file there. Folders come from the arguments, or else from the
 * settings file: its local folder first, then its network folders. Server folders are dropped and
 * named on stderr unless the caller keeps them. The settings helpers reread the file on each call
 * and give RunSettings defaults when it cannot be read. Every printed name is escaped first.
 */
#include "cli/addon_commands.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLatin1Char>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/install/addon_files.h"
#include "engine/install/run_settings.h"
#include "engine/remote/ssh_address.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {
// Exit statuses of owners: 0 only when every path was located and no problem was reported.
constexpr int kDone = 0;
constexpr int kSomeFailed = 1;
}  // namespace

namespace AddonCommands {

void printLine(std::FILE* stream, const QString& text) {
  // The newline is added after escaping, so it is the only line end the output gets.
  const QByteArray bytes = EntryNames::escaped(text).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

void printFields(const QStringList& fields) {
  QStringList escaped;
  for (const QString& field : fields) escaped << EntryNames::escaped(field);
  // Fields are escaped before joining, so a tab inside a field cannot split it into two columns.
  const QByteArray bytes = escaped.join(QLatin1Char('\t')).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

namespace {

// The game folders the settings name; why not in `error`.
QStringList settingsFolders(const QString& settingsPath, QString* error) {
  const QFileInfo settingsInfo(settingsPath);
  // A directory or an unreadable file is refused; exists() only picks the wording of the reason.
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
  return folders + settings.networkFolders;
}

}  // namespace

QStringList gameFolders(const QStringList& given, const QString& settingsFile, QString* error,
                        bool withServers) {
  const QString settingsPath = settingsFile.isEmpty() ? SettingsFile::filePath() : settingsFile;
  QStringList folders;
  if (given.isEmpty()) {
    folders = settingsFolders(settingsPath, error);
    // Expects error empty on entry: settingsFolders writes it only on failure.
    if (!error->isEmpty()) return {};
  } else {
    // An ssh address is kept as written, since making it absolute would prefix the working
    // directory.
    for (const QString& folder : given)
      folders << (SshAddress::looksLikeOne(folder) ? folder : QFileInfo(folder).absoluteFilePath());
  }
  // A command that works on this computer's game folders only says which servers it leaves out.
  QStringList servers;
  for (const QString& folder : std::as_const(folders))
    if (SshAddress::looksLikeOne(folder)) servers << folder;
  if (!servers.isEmpty() && !withServers) {
    folders.removeIf([](const QString& folder) { return SshAddress::looksLikeOne(folder); });
    printLine(stderr, QStringLiteral("vorlund-install: not read (this command works on this computer's game "
                                     "folders): ") +
                          servers.join(QStringLiteral(", ")));
  }
  // Checked after servers are removed, so a list of servers alone also ends in an error. The text
  // names the settings file or the arguments as the empty source.
  if (folders.isEmpty())
    *error = given.isEmpty() ? QStringLiteral("the settings file ") + settingsPath +
                                   QStringLiteral(
                                       " names no game folder (no local UT folder, no network "
                                       "folder): give game folders")
                             : QStringLiteral("no game folder of this computer given");
  return folders;
}

int owners(const QStringList& paths, bool tsv) {
  QStringList problems;
  const std::vector<AddonFiles::Owner> found = AddonFiles::ownersOf(paths, &problems);
  for (const QString& problem : problems) printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  bool allFound = problems.isEmpty();
  for (const AddonFiles::Owner& owner : found) {
    // Any NoGameFolder or Missing owner, or any reported problem, makes the status kSomeFailed.
    const bool located =
        owner.kind != AddonFiles::OwnerKind::NoGameFolder && owner.kind != AddonFiles::OwnerKind::Missing;
    allFound = allFound && located;
    // TSV writes every owner to stdout, found or not; plain output sends unlocated ones to stderr
    // with the tool's prefix.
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

namespace {
// The run settings of the settings file; the defaults when it cannot be read.
RunSettings readableSettings(const QString& settingsFile) {
  const QString settingsPath = settingsFile.isEmpty() ? SettingsFile::filePath() : settingsFile;
  // An unreadable settings file gives default RunSettings instead of an error.
  if (!QFileInfo(settingsPath).isReadable()) return {};
  INITool store;
  store.setFileName(QFileInfo(settingsPath).absoluteFilePath());
  return runSettingsFromFile(store);
}
}  // namespace

std::chrono::milliseconds networkTimeout(const QString& settingsFile) {
  return readableSettings(settingsFile).networkTimeout;
}

QString settingsRedirect(const QString& settingsFile) {
  return readableSettings(settingsFile).redirectFolder;
}

QString settingsLocalFolder(const QString& settingsFile) {
  const QString folder = readableSettings(settingsFile).localFolder;
  // An empty folder is returned as is; a relative one is resolved against the working directory.
  return folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath();
}

}  // namespace AddonCommands
