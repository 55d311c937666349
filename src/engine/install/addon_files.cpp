#include "engine/install/addon_files.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <map>
#include <memory>
#include <utility>

#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/package/retail_packages.h"

namespace AddonFiles {
namespace {

// The add-on of `ledger` that wrote `path` last before `addon` did: the version `addon` replaced.
const AddonLedger::Addon* writerBefore(const AddonLedger& ledger, const AddonLedger::Addon& addon,
                                       const QString& path) {
  const AddonLedger::Addon* before = nullptr;
  for (const AddonLedger::Addon& other : ledger.addons()) {
    if (&other == &addon) return before;
    if (other.file(path)) before = &other;
  }
  return nullptr;
}

std::vector<FileRow> rowsOf(const QString& folder, const AddonLedger& ledger,
                            const AddonLedger::Addon& addon) {
  std::vector<FileRow> rows;
  for (const AddonLedger::File& file : addon.files) {
    FileRow row{folder, file.path, file.size, file.replaced, {}, {}};
    if (file.replaced)
      if (const AddonLedger::Addon* before = writerBefore(ledger, addon, file.path))
        row.replacedWhat = before->name;
    if (const AddonLedger::Addon* after = ledger.writerAfter(addon, file.path)) row.replacedBy = after->name;
    rows.push_back(row);
  }
  return rows;
}

// The game folder `path` lies in: the nearest folder above it with a list of add-ons or a System
// folder.
QString gameFolderOf(const QString& path) {
  QDir folder = QFileInfo(path).absoluteDir();
  while (true) {
    if (QFileInfo(AddonLedger::pathIn(folder.path())).isFile() ||
        QFileInfo(folder.filePath(QStringLiteral("System"))).isDir())
      return folder.path();
    if (!folder.cdUp()) return {};
  }
}

}  // namespace

Listing filesOf(const QStringList& gameFolders, const QStringList& namesOrIds) {
  Listing listing;
  std::vector<std::pair<QString, std::unique_ptr<FolderLedger>>> ledgers;
  for (const QString& folder : gameFolders) {
    if (!QFileInfo(folder).isDir()) {
      listing.problems << folder + QStringLiteral(": not there (not mounted, or gone)");
      continue;
    }
    auto opened = std::make_unique<FolderLedger>(folder);
    if (!opened->usable())
      listing.problems << opened->why();
    else
      ledgers.emplace_back(folder, std::move(opened));
  }
  for (const QString& asked : namesOrIds) {
    AddonRows rows;
    for (const auto& [folder, opened] : ledgers) {
      const AddonLedger::Addon* addon = opened->ledger().find(asked);
      if (!addon || (!rows.id.isEmpty() && addon->id != rows.id)) continue;
      rows.name = addon->name;
      rows.id = addon->id;
      rows.folders << folder;
      for (FileRow& row : rowsOf(folder, opened->ledger(), *addon)) rows.files.push_back(row);
    }
    if (rows.id.isEmpty())
      listing.problems << asked + QStringLiteral(": no add-on of that name or id is listed in ") +
                              gameFolders.join(QStringLiteral(", "));
    else
      listing.addons.push_back(rows);
  }
  return listing;
}

std::vector<Owner> ownersOf(const QStringList& paths, QStringList* problems) {
  std::map<QString, std::unique_ptr<FolderLedger>> ledgers;
  std::vector<Owner> owners;
  for (const QString& path : paths) {
    Owner owner;
    owner.path = path;
    const QFileInfo info(path);
    owner.folder = gameFolderOf(info.absoluteFilePath());
    if (owner.folder.isEmpty()) {
      owner.kind = OwnerKind::NoGameFolder;
      owners.push_back(owner);
      continue;
    }
    owner.relative = QDir(owner.folder).relativeFilePath(info.absoluteFilePath());
    if (!info.exists() && !info.isSymLink()) {
      owner.kind = OwnerKind::Missing;
      owners.push_back(owner);
      continue;
    }
    std::unique_ptr<FolderLedger>& opened = ledgers[owner.folder];
    if (!opened) {
      opened = std::make_unique<FolderLedger>(owner.folder);
      if (!opened->usable()) *problems << opened->why();
    }
    const AddonLedger::Addon* addon = opened->usable() ? opened->ledger().ownerOf(owner.relative) : nullptr;
    if (addon) {
      owner.kind = OwnerKind::Addon;
      owner.addon = addon->name;
      owner.id = addon->id;
      const AddonLedger::File* file = addon->file(owner.relative);
      owner.changedSince = file && static_cast<uint64_t>(info.size()) != file->size;
    } else {
      owner.kind = RetailPackages::isGamesOwn(owner.relative) ? OwnerKind::GamesOwn : OwnerKind::NotRecorded;
    }
    owners.push_back(owner);
  }
  return owners;
}

QString ownerText(const Owner& owner) {
  switch (owner.kind) {
    case OwnerKind::Addon:
      return owner.addon + (owner.changedSince ? QStringLiteral(" (changed since)") : QString());
    case OwnerKind::GamesOwn:
      return QStringLiteral("the game's own");
    case OwnerKind::NotRecorded:
      return QStringLiteral("not recorded");
    case OwnerKind::NoGameFolder:
      return QStringLiteral("not in a game folder");
    case OwnerKind::Missing:
      return QStringLiteral("not there");
  }
  return {};
}

}  // namespace AddonFiles
