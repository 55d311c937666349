/*
 * Adopts an archive whose files are already in a game folder, recording them in the folder's
 * ledger as one add-on without copying anything. planAdoption lists and routes the archive's
 * entries and looks each target up in any letter case. It accepts a file only when its size and
 * digest match the entry, no other add-on owns it, and it is not one of the game's own files. plan
 * runs this against a read-only ledger. adopt first settles what a killed operation left, then
 * stages and commits the record under a backup journal run of its own.
 */
#include "engine/install/addon_adopt.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLatin1Char>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

#include "engine/archive/archive_formats.h"
#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_names.h"
#include "engine/files/file_digest.h"
#include "engine/install/backup_journal.h"
#include "engine/install/folder_settle.h"
#include "engine/install/routing_plan.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/ledger/sha1.h"
#include "engine/numbered_error.h"
#include "engine/package/retail_packages.h"
#include "engine/package/unreal_package.h"

namespace {
// The entry of `folder` named `name` in any letter case, as named on the disk; empty when none.
QString findIn(const QString& folder, const QString& name) {
  // Entries are compared by sameFileKey, hidden ones included, and the first match in listing
  // order is returned.
  const QString key = EntryNames::sameFileKey(name);
  for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
    if (EntryNames::sameFileKey(entry) == key) return entry;
  return {};
}

// The adoption of `archive` into `gameFolder`: what it finds, and the add-on it would record.
struct Adoption {
  AddonAdopt::Result result;
  AddonLedger::Addon addon;
};

Adoption planAdoption(const QString& archive, const QString& gameFolder, const FolderLedger& ledger) {
  Adoption adoption;
  AddonAdopt::Result& result = adoption.result;
  const ArchiveKind kind = archiveKindOf(archive);
  std::unique_ptr<ArchiveReader> reader = readerFor(kind);
  AddonLedger::Addon& addon = adoption.addon;
  // The record starts from the archive's SHA-1, its file name and the current UTC time in ISO
  // form; its files are appended as they are accepted below.
  addon = {Sha1::ofFile(archive),
           QFileInfo(archive).fileName(),
           QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
           {},
           {},
           {}};
  try {
    for (const PlannedEntry& planned : planRoutes(reader->list(archive))) {
      // Only typed routes are adopted, and a symlink entry never is.
      if (planned.route->kind != RouteKind::Typed || planned.entry.symlink) continue;
      const QString name = EntryNames::bareName(planned.entry.name);
      QString typeFolder = QString::fromLatin1(planned.route->folder).mid(1);
      QString folderOnDisk = findIn(gameFolder, typeFolder);
      QString fileOnDisk = folderOnDisk.isEmpty() ? QString() : findIn(gameFolder + '/' + folderOnDisk, name);
      // A native library is beside whichever build it was made for.
      for (const char* build : {"SystemARM64", "System"}) {
        // A library not found where its route puts it is looked for in SystemARM64 and then
        // System, stopping at the first hit; when neither holds it, the path below names System.
        if (!fileOnDisk.isEmpty() || !isLibraryRoute(*planned.route)) break;
        typeFolder = QString::fromLatin1(build);
        folderOnDisk = findIn(gameFolder, typeFolder);
        fileOnDisk = folderOnDisk.isEmpty() ? QString() : findIn(gameFolder + '/' + folderOnDisk, name);
      }
      // A part not found on disk keeps the route's or entry's own spelling, so the missing list
      // shows where the file was looked for.
      const QString path = (folderOnDisk.isEmpty() ? typeFolder : folderOnDisk) + QLatin1Char('/') +
                           (fileOnDisk.isEmpty() ? name : fileOnDisk);
      const QString full = gameFolder + QLatin1Char('/') + path;
      // A name found on disk can still be a folder; isFile rules that out.
      if (fileOnDisk.isEmpty() || !QFileInfo(full).isFile()) {
        result.missing << path + QStringLiteral(": not there");
        continue;
      }
      if (static_cast<uint64_t>(QFileInfo(full).size()) != planned.entry.size) {
        result.missing << path + QStringLiteral(": another file of that name (its size differs)");
        continue;
      }
      // Adopting the archive again keeps what it has; another add-on's file stays that add-on's.
      if (const AddonLedger::Addon* owner = ledger.ledger().ownerOf(path); owner && owner->id != addon.id) {
        result.missing << path + QStringLiteral(": listed already, as ") + owner->name + QStringLiteral("'s");
        continue;
      }
      // The game's own files stay the game's: an add-on that holds a copy of one never takes it out.
      if (RetailPackages::isGamesOwn(path)) {
        result.missing << path + QStringLiteral(": the game's own file, never an add-on's");
        continue;
      }
      // Only entries that passed the cheaper size check are read and hashed, and the digest of the
      // entry's bytes must equal the digest of the file on disk.
      FileDigest entryDigest;
      reader->readEntry(planned.entry,
                        [&entryDigest](const char* data, size_t length) { entryDigest.add(data, length); });
      const QByteArray digest = entryDigest.text();
      if (digest != FileDigest::ofFile(full)) {
        result.missing << path + QStringLiteral(": another file of that name (its bytes differ)");
        continue;
      }
      AddonLedger::File file{path, planned.entry.size, digest, {}, false, {}};
      // An Unreal package records its GUID when it can be read; one that cannot be read is still
      // adopted without a GUID.
      if (UnrealPackageReader::isPackageName(name))
        if (const std::optional<UnrealPackage> package = UnrealPackageReader::read(full))
          file.guid = package->guidText();
      addon.files.push_back(std::move(file));
      result.adopted << path;
    }
    reader->close();
    // An archive with nothing to adopt fails as a whole, while the missing list still gives each
    // file's reason.
    if (addon.files.empty())
      result.failed =
          QStringLiteral("none of its files is in ") + gameFolder + QStringLiteral(" as the archive has it");
  } catch (const NumberedError& error) {
    // A NumberedError from listing, reading or hashing clears the adopted and missing lists, so
    // the result carries the failure alone.
    result = {};
    result.failed = archive + QStringLiteral(": ") + error.description();
  }
  return adoption;
}

// Why the archive or the folder rules an adoption out; empty when neither does.
QString whyNotAdoptable(const QString& archive, const QString& gameFolder) {
  if (!QFileInfo(gameFolder).isDir())
    return gameFolder + QStringLiteral(" is not there (not mounted, or gone)");
  const ArchiveKind kind = archiveKindOf(archive);
  // Umod and Uz archives are refused even when a reader exists for their kind.
  if (!readerFor(kind) || kind == ArchiveKind::Umod || kind == ArchiveKind::Uz)
    return archive + QStringLiteral(": only zip, 7z and rar archives can be adopted");
  return {};
}
}  // namespace

AddonAdopt::Result AddonAdopt::plan(const QString& archive, const QString& gameFolder) {
  Result result;
  if ((result.failed = whyNotAdoptable(archive, gameFolder)).isEmpty()) {
    // plan opens the ledger read-only and neither settles the folder nor stages anything.
    const FolderLedger ledger(gameFolder, FolderLedger::ReadOnly{});
    if (!ledger.usable())
      result.failed = ledger.why();
    else
      result = planAdoption(archive, gameFolder, ledger).result;
  }
  return result;
}

AddonAdopt::Result AddonAdopt::adopt(const QString& archive, const QString& gameFolder,
                                     const QString& runName) {
  Result result;
  if (!(result.failed = whyNotAdoptable(archive, gameFolder)).isEmpty()) return result;
  FolderSettle::settle(gameFolder);  // what a killed operation left goes before anything is read
  FolderLedger ledger(gameFolder);
  if (!ledger.usable()) {
    result.failed = ledger.why();
    return result;
  }
  // The plan is made again against the ledger opened after settling, so it reflects the folder as
  // it is now rather than as plan() saw it.
  Adoption adoption = planAdoption(archive, gameFolder, ledger);
  if (!adoption.result.failed.isEmpty()) return adoption.result;
  // A run of its own, with the list as it was, so that --undo takes back this adoption.
  BackupJournal journal(gameFolder, runName);
  journal.setLedger(&ledger);
  try {
    // The run is kept before the ledger is staged, which is why a failed stage removes that run's
    // backup folder again.
    journal.keepRunNow();
    const AddonLedger::Addon& addon = adoption.addon;
    if (!ledger.stage([&addon](AddonLedger& next) { next.recordInstall(addon); },
                      FolderLedger::Change::Install, journal.runName())) {
      QDir(BackupJournal::backupFolderOf(gameFolder) + QLatin1Char('/') + journal.runName())
          .removeRecursively();
      adoption.result = {};
      adoption.result.failed = ledger.why();
      return adoption.result;
    }
    // commit follows only a successful stage; a NumberedError from either leaves a result holding
    // the failure alone.
    ledger.commit();
  } catch (const NumberedError& error) {
    adoption.result = {};
    adoption.result.failed = archive + QStringLiteral(": ") + error.description();
  }
  return adoption.result;
}
