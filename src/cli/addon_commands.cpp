#include "cli/addon_commands.h"

#include <QByteArray>
#include <QDateTime>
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
#include "engine/install/addon_adopt.h"
#include "engine/install/addon_listing.h"
#include "engine/install/addon_uninstall.h"
#include "engine/install/redirect_uninstall.h"
#include "engine/install/run_settings.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {
constexpr int kDone = 0;
constexpr int kSomeFailed = 1;

// A line of text: names in it may come from archives, so no control character of theirs reaches
// the terminal.
void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = EntryNames::escaped(text).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// A line of tab-separated fields, each escaped.
void printFields(const QStringList& fields) {
  QStringList escaped;
  for (const QString& field : fields) escaped << EntryNames::escaped(field);
  const QByteArray bytes = escaped.join(QLatin1Char('\t')).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

}  // namespace

namespace AddonCommands {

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
    print(stderr, QStringLiteral("vorlund-install: ") + problem);
  for (const AddonListing::Entry& entry : listing.entries) {
    if (tsv) {
      printFields({entry.name, QString::fromLatin1(entry.id), entry.installed, QString::number(entry.files),
                   entry.folders.join(QLatin1Char(';')), entry.neededBy.join(QLatin1Char(';'))});
      continue;
    }
    print(stdout, QStringLiteral("%1  %2  %3  %4 file(s)  in %5%6")
                      .arg(entry.name, QString::fromLatin1(entry.id.left(12)),
                           AddonListing::shownDate(entry.installed))
                      .arg(entry.files)
                      .arg(entry.folders.join(QStringLiteral(", ")),
                           entry.neededBy.isEmpty()
                               ? QString()
                               : QStringLiteral("  needed by ") + entry.neededBy.join(QStringLiteral(", "))));
  }
  return listing.problems.isEmpty() ? kDone : kSomeFailed;
}

namespace {
// Prints an uninstall's plan for one folder, as --dry-run shows it.
void printPlan(const AddonUninstall::Plan& plan, bool force) {
  print(stdout, plan.folder + QStringLiteral(": would uninstall ") + plan.name);
  for (const AddonUninstall::Step& step : plan.steps)
    print(stdout, QStringLiteral("  ") + AddonUninstall::words(step.action) + QLatin1Char(' ') + step.path +
                      (step.by.isEmpty() ? QString() : QStringLiteral(" (") + step.by + QLatin1Char(')')));
  for (const QString& refusal : plan.refusals)
    print(stdout, QStringLiteral("  ") + (force ? QStringLiteral("forced: ") : QStringLiteral("refused: ")) +
                      refusal);
  for (const QString& hint : plan.unneeded) print(stdout, QStringLiteral("  then ") + hint);
}

// Says each file an uninstall kept, and why.
void printKept(const AddonUninstall::Plan& carried) {
  for (const AddonUninstall::Step& step : carried.steps) {
    const QString where = QStringLiteral("vorlund-install: ") + carried.folder + QLatin1Char('/') + step.path;
    if (step.action == AddonUninstall::Action::KeepChanged)
      print(stderr,
            where + QStringLiteral(" changed since ") + carried.name + QStringLiteral(" installed it: kept"));
    if (step.action == AddonUninstall::Action::KeepWrittenLater)
      print(stderr, where + QStringLiteral(" was written later by ") + step.by + QStringLiteral(": kept"));
  }
}
}  // namespace

QString settingsRedirect(const QString& settingsFile) {
  const QString settingsPath = settingsFile.isEmpty() ? SettingsFile::filePath() : settingsFile;
  if (!QFileInfo(settingsPath).isReadable()) return {};
  INITool store;
  store.setFileName(QFileInfo(settingsPath).absoluteFilePath());
  return runSettingsFromFile(store).redirectFolder;
}

namespace {
// Takes the add-on's .uz copies out of the redirect folder, or with `dryRun` says which would go.
int uninstallFromRedirect(const QString& redirect, const std::vector<AddonUninstall::Plan>& plans,
                          const QString& runName, bool dryRun) {
  if (redirect.isEmpty()) return kDone;
  if (!QFileInfo(redirect).isDir()) {
    print(stderr, QStringLiteral("vorlund-install: ") + redirect +
                      QStringLiteral(" is not there: the add-on's .uz copies in it were not looked for"));
    return kSomeFailed;
  }
  const RedirectUninstall::Plan plan = RedirectUninstall::plan(redirect, plans);
  for (const QString& note : plan.notes) print(stderr, QStringLiteral("vorlund-install: ") + note);
  if (plan.remove.isEmpty()) return kDone;
  if (dryRun) {
    print(stdout, redirect + QStringLiteral(": would remove ") + plan.remove.join(QStringLiteral(", ")) +
                      (plan.remake.isEmpty() ? QString()
                                             : QStringLiteral(", and make again the .uz of ") +
                                                   plan.remake.join(QStringLiteral(", "))));
    return kDone;
  }
  const RedirectUninstall::Done done = RedirectUninstall::carryOut(plan, runName);
  if (!done.failed.isEmpty()) {
    print(stderr, QStringLiteral("vorlund-install: ") + redirect + QStringLiteral(": no .uz copy removed: ") +
                      done.failed);
    return kSomeFailed;
  }
  print(stdout, QStringLiteral("%1: removed %2 .uz file(s), made %3 again")
                    .arg(redirect)
                    .arg(done.removed)
                    .arg(done.remade));
  return kDone;
}
}  // namespace

int uninstall(const QString& nameOrId, const QStringList& folders, const QString& redirect, bool dryRun,
              bool force) {
  const QString runName = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
  int status = kDone;
  // Planned in every folder first: one decision for all of them.
  std::vector<AddonUninstall::Plan> plans;
  QStringList refusals;
  for (const QString& folder : folders) {
    AddonUninstall::Plan plan = AddonUninstall::plan(folder, nameOrId);
    if (!plan.unusable.isEmpty()) {
      print(stderr, QStringLiteral("vorlund-install: ") + plan.unusable);
      status = kSomeFailed;
      continue;
    }
    if (!plan.listed) continue;
    for (const QString& refusal : plan.refusals) refusals << folder + QStringLiteral(": ") + refusal;
    plans.push_back(std::move(plan));
  }
  if (plans.empty()) {
    if (status == kDone)
      print(stderr, QStringLiteral("vorlund-install: no add-on ") + nameOrId +
                        QStringLiteral(" is listed in ") + folders.join(QStringLiteral(", ")) +
                        QStringLiteral(" (or the name fits more than one: give its id)"));
    return kSomeFailed;
  }
  if (dryRun) {
    for (const AddonUninstall::Plan& plan : plans) printPlan(plan, force);
    if (refusals.isEmpty() || force)
      status = std::max(status, uninstallFromRedirect(redirect, plans, runName, true));
    return refusals.isEmpty() || force ? status : kSomeFailed;
  }
  if (!refusals.isEmpty() && !force) {
    for (const QString& refusal : refusals)
      print(stderr, QStringLiteral("vorlund-install: not uninstalled: ") + refusal);
    print(stderr, QStringLiteral("vorlund-install: ") + plans.front().name +
                      QStringLiteral(" stays in every folder (--force takes it out all the same)"));
    return kSomeFailed;
  }
  std::vector<AddonUninstall::Plan> carriedOut;
  for (const AddonUninstall::Plan& planned : plans) {
    const QString& folder = planned.folder;
    AddonUninstall::Plan carried;
    const AddonUninstall::Done done = AddonUninstall::carryOut(folder, nameOrId, force, runName, &carried);
    if (done.failed.isEmpty()) carriedOut.push_back(carried);
    if (!done.failed.isEmpty()) {
      for (const QString& line : done.failed.split(QLatin1Char('\n')))
        print(stderr,
              QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": not uninstalled: ") + line);
      status = kSomeFailed;
      continue;
    }
    printKept(carried);
    print(stdout, QStringLiteral("%1: uninstalled %2: %3 removed, %4 put back, %5 kept")
                      .arg(folder, carried.name)
                      .arg(done.removed)
                      .arg(done.putBack)
                      .arg(done.kept));
    for (const QString& hint : carried.unneeded) print(stdout, QStringLiteral("  ") + hint);
  }
  // The copies go once the packages went from every folder that listed the add-on.
  if (carriedOut.size() == plans.size())
    status = std::max(status, uninstallFromRedirect(redirect, carriedOut, runName, false));
  return status;
}

int adopt(const QString& archive, const QStringList& folders, bool dryRun) {
  if (!QFileInfo(archive).isFile()) {
    print(stderr, QStringLiteral("vorlund-install: ") + archive + QStringLiteral(": not a file"));
    return kSomeFailed;
  }
  const QString runName = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
  int status = kDone;
  for (const QString& folder : folders) {
    const AddonAdopt::Result result =
        dryRun ? AddonAdopt::plan(archive, folder) : AddonAdopt::adopt(archive, folder, runName);
    for (const QString& missing : result.missing)
      print(stderr, QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": ") + missing);
    if (!result.failed.isEmpty()) {
      print(stderr,
            QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": not adopted: ") + result.failed);
      status = kSomeFailed;
      continue;
    }
    if (!result.missing.isEmpty()) status = kSomeFailed;
    if (dryRun)
      for (const QString& path : result.adopted) print(stdout, QStringLiteral("  ") + path);
    print(stdout, QStringLiteral("%1: %2 %3: %4 file(s)")
                      .arg(folder, dryRun ? QStringLiteral("would adopt") : QStringLiteral("adopted"),
                           QFileInfo(archive).fileName())
                      .arg(result.adopted.size()));
  }
  return status;
}

}  // namespace AddonCommands
