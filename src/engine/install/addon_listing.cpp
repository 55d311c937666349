/*
 * Builds one list of add-ons over the ledgers of several game folders. read opens each folder's
 * ledger through ServerLedger and records failures in problems. For folders not given as ssh
 * addresses, needsIn finds which add-ons import packages of other add-ons in that same folder. add
 * then merges each folder's add-ons into entries by id, keeping the largest figures seen.
 * shownDate formats a stored install time for display.
 */
#include "engine/install/addon_listing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>

#include "engine/archive/entry_names.h"
#include "engine/install/server_ledger.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"
#include "engine/remote/ssh_address.h"

namespace {
// The add-ons of one folder whose packages import packages of another add-on of that folder:
// needed add-on id -> the names of the add-ons that need it.
QHash<QByteArray, QSet<QString>> needsIn(const QString& folder, const AddonLedger& ledger) {
  // Works in two passes: it first maps each package an add-on still owns to that add-on's id, then
  // reads each such package and looks up what it imports.
  QHash<QString, QByteArray> ownerOfPackage;  // package key -> add-on id
  const QHash<QString, const AddonLedger::Addon*> owners = ledger.owners();
  // A package counts as an add-on's only when owners() gives that add-on for the file's key, so a
  // file another add-on later wrote is that other add-on's.
  const auto ownPackages = [&owners](const AddonLedger::Addon& addon) {
    std::vector<const AddonLedger::File*> files;
    for (const AddonLedger::File& file : addon.files)
      if (UnrealPackageReader::isPackageName(file.path) &&
          owners.value(EntryNames::sameFileKey(file.path)) == &addon)
        files.push_back(&file);
    return files;
  };
  for (const AddonLedger::Addon& addon : ledger.addons())
    for (const AddonLedger::File* file : ownPackages(addon))
      ownerOfPackage.insert(PackageSearch::keyOf(QFileInfo(file->path).fileName()), addon.id);
  QHash<QByteArray, QSet<QString>> needs;
  for (const AddonLedger::Addon& addon : ledger.addons())
    for (const AddonLedger::File* file : ownPackages(addon)) {
      const std::optional<UnrealPackage> package =
          UnrealPackageReader::read(folder + QLatin1Char('/') + file->path);
      // A package that cannot be read adds no needs.
      if (!package) continue;
      for (const QString& needed : package->neededPackages(QFileInfo(file->path).completeBaseName())) {
        const QByteArray owner = ownerOfPackage.value(PackageSearch::keyOf(needed));
        // Imports of packages no add-on owns, and of the add-on's own packages, are ignored.
        if (!owner.isEmpty() && owner != addon.id) needs[owner].insert(addon.name);
      }
    }
  return needs;
}
}  // namespace

AddonListing AddonListing::read(const QStringList& gameFolders, const SftpSession::Options& servers) {
  AddonListing listing;
  for (const QString& folder : gameFolders) {
    QString why;
    const std::shared_ptr<const AddonLedger> ledger = ServerLedger::listOf(folder, servers, &why);
    if (!ledger) {
      listing.problems << why;
      continue;
    }
    // What a server's add-ons need is not looked for there: it reads each package.
    listing.add(
        folder, *ledger,
        SshAddress::looksLikeOne(folder) ? QHash<QByteArray, QSet<QString>>{} : needsIn(folder, *ledger));
  }
  // Sorted once at the end, since add appends names from each folder in turn.
  for (Entry& entry : listing.entries) entry.neededBy.sort(Qt::CaseInsensitive);
  return listing;
}

// Adds the add-ons `folder`'s ledger lists: each known one gains the folder, a new one an entry.
void AddonListing::add(const QString& folder, const AddonLedger& ledger,
                       const QHash<QByteArray, QSet<QString>>& needs) {
  for (const AddonLedger::Addon& addon : ledger.addons()) {
    // The first folder to list an id fixes its name and its place in entries.
    if (!index_.contains(addon.id)) {
      index_.insert(addon.id, entries.size());
      entries.push_back({addon.name, addon.id, {}, 0, 0, {}, {}});
    }
    Entry& entry = entries[index_.value(addon.id)];
    entry.installed = std::max(entry.installed, addon.installed);
    // files and bytes take the largest value over the folders, not a sum: 10 files in one folder
    // and 12 in another show as 12.
    entry.files = std::max(entry.files, static_cast<int>(addon.files.size()));
    uint64_t bytes = 0;
    for (const AddonLedger::File& file : addon.files) bytes += file.size;
    entry.bytes = std::max(entry.bytes, bytes);
    entry.folders << folder;
    for (const QString& name : needs.value(addon.id))
      if (!entry.neededBy.contains(name)) entry.neededBy << name;
  }
}

// A string Qt cannot parse as ISO 8601 gives an invalid date and so an empty text.
QString AddonListing::shownDate(const QString& installed) {
  return QDateTime::fromString(installed, Qt::ISODate)
      .toLocalTime()
      .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
