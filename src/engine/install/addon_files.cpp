/*
 * Answers, reading only, what the game folders' ledgers say about single files. filesOf and
 * allFiles open each folder's ledger through ServerLedger and turn failures into problems. They
 * then make a FileRow for each file of an add-on, and a WriterStacks built from that folder's
 * ledger names the add-on that wrote the same path before it and the one after. ownersOf works the
 * other way: from a path it climbs to its game folder, opens that folder's ledger read-only once,
 * and asks which add-on owns the path. ownerText turns an Owner into the words shown.
 */
#include "engine/install/addon_files.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/install/server_ledger.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/package/retail_packages.h"

namespace AddonFiles {
namespace {

// Every path of a list with the add-ons that wrote it, oldest first: who came before and after
// an add-on on a file, for a list of any length in one pass.
class WriterStacks {
 public:
  // The stack key is EntryNames::sameFileKey, so paths the key treats as one file share a stack,
  // in the order ledger.addons() yields the add-ons. An add-on listing two such paths appears
  // twice on that stack.
  explicit WriterStacks(const AddonLedger& ledger) {
    for (const AddonLedger::Addon& addon : ledger.addons())
      for (const AddonLedger::File& file : addon.files)
        stacks_[EntryNames::sameFileKey(file.path)].push_back(&addon);
  }
  // The add-on `step` places from `addon` on `path`'s stack (-1: the one before), if any.
  const AddonLedger::Addon* neighbour(const AddonLedger::Addon& addon, const QString& path, int step) const {
    const auto found = stacks_.constFind(EntryNames::sameFileKey(path));
    if (found == stacks_.constEnd()) return nullptr;
    const std::vector<const AddonLedger::Addon*>& stack = *found;
    // std::find takes the first place the add-on holds. An add-on not on the stack, or a path no
    // add-on wrote, gives nullptr.
    const auto at = std::find(stack.begin(), stack.end(), &addon);
    if (at == stack.end()) return nullptr;
    // With a stack [A, B, C], B and step -1 give position 0, which is A, and step 1 gives C. A
    // with step -1 gives -1, which is out of range, so the result is nullptr.
    const std::ptrdiff_t position = (at - stack.begin()) + step;
    if (position < 0 || position >= static_cast<std::ptrdiff_t>(stack.size())) return nullptr;
    return stack[static_cast<size_t>(position)];
  }

 private:
  QHash<QString, std::vector<const AddonLedger::Addon*>> stacks_;
};

std::vector<FileRow> rowsOf(const QString& folder, const WriterStacks& stacks,
                            const AddonLedger::Addon& addon) {
  std::vector<FileRow> rows;
  for (const AddonLedger::File& file : addon.files) {
    FileRow row{folder, file.path, file.size, file.replaced, {}, {}};
    // An earlier writer is looked for only when the ledger says the file replaced one. A replaced
    // file with no add-on before it on its stack keeps replacedWhat empty.
    if (file.replaced)
      if (const AddonLedger::Addon* before = stacks.neighbour(addon, file.path, -1))
        row.replacedWhat = before->name;
    // replacedBy is looked up whether or not this file replaced anything.
    if (const AddonLedger::Addon* after = stacks.neighbour(addon, file.path, 1)) row.replacedBy = after->name;
    rows.push_back(row);
  }
  return rows;
}

// The game folder `path` lies in: the nearest folder above it with a list of add-ons or a System
// folder.
QString gameFolderOf(const QString& path) {
  // The climb starts at the folder holding `path`, not at `path` itself. When cdUp fails at the
  // root, the result is an empty string, which ownersOf reads as no game folder.
  QDir folder = QFileInfo(path).absoluteDir();
  while (true) {
    if (QFileInfo(AddonLedger::pathIn(folder.path())).isFile() ||
        QFileInfo(folder.filePath(QStringLiteral("System"))).isDir())
      return folder.path();
    if (!folder.cdUp()) return {};
  }
}

// Each folder's list as read (a folder's on this computer, or a server's), by folder.
using OpenedLedgers = std::vector<std::pair<QString, std::shared_ptr<const AddonLedger>>>;

// The lists of the folders that can be read; why not for the others, in `problems`. Folders given
// as ssh:// addresses are read on their servers, reached with `servers`.
OpenedLedgers openLedgers(const QStringList& gameFolders, const SftpSession::Options& servers,
                          QStringList& problems) {
  OpenedLedgers ledgers;
  for (const QString& folder : gameFolders) {
    QString why;
    // A null ledger means the folder could not be read. `why` then holds the reason, and the
    // folder takes no part in any later loop.
    if (std::shared_ptr<const AddonLedger> ledger = ServerLedger::listOf(folder, servers, &why))
      ledgers.emplace_back(folder, std::move(ledger));
    else
      problems << why;
  }
  return ledgers;
}

}  // namespace

Listing filesOf(const QStringList& gameFolders, const QStringList& namesOrIds,
                const SftpSession::Options& servers) {
  Listing listing;
  const OpenedLedgers ledgers = openLedgers(gameFolders, servers, listing.problems);
  for (const QString& asked : namesOrIds) {
    AddonRows rows;
    for (const auto& [folder, opened] : ledgers) {
      const AddonLedger::Addon* addon = opened->find(asked);
      // Once one folder has matched, a later folder's add-on with another id is skipped, so an
      // asked name gathers rows of one add-on only: the first folder's.
      if (!addon || (!rows.id.isEmpty() && addon->id != rows.id)) continue;
      rows.name = addon->name;
      rows.id = addon->id;
      rows.folders << folder;
      // A WriterStacks is rebuilt for each asked name in each folder, whereas allFiles builds one
      // per folder.
      for (FileRow& row : rowsOf(folder, WriterStacks(*opened), *addon)) rows.files.push_back(row);
    }
    // An id still empty after every folder means no folder matched the name.
    if (rows.id.isEmpty())
      listing.problems << asked + QStringLiteral(": no add-on of that name or id is listed in ") +
                              gameFolders.join(QStringLiteral(", "));
    else
      listing.addons.push_back(rows);
  }
  return listing;
}

Listing allFiles(const QStringList& gameFolders, const SftpSession::Options& servers) {
  Listing listing;
  const OpenedLedgers ledgers = openLedgers(gameFolders, servers, listing.problems);
  // Maps an add-on id to its place in listing.addons. An add-on several folders list therefore
  // gets one AddonRows holding every such folder and all its rows.
  QHash<QByteArray, size_t> index;
  for (const auto& [folder, opened] : ledgers) {
    const WriterStacks stacks(*opened);
    for (const AddonLedger::Addon& addon : opened->addons()) {
      if (!index.contains(addon.id)) {
        index.insert(addon.id, listing.addons.size());
        listing.addons.push_back({addon.name, addon.id, {}, {}});
      }
      AddonRows& rows = listing.addons[index.value(addon.id)];
      rows.folders << folder;
      for (FileRow& row : rowsOf(folder, stacks, addon)) rows.files.push_back(row);
    }
  }
  return listing;
}

std::vector<Owner> ownersOf(const QStringList& paths, QStringList* problems) {
  // Holds one read-only ledger per game folder, opened for the first path inside it and reused for
  // later ones.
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
    // A dangling symlink still counts as present: exists() follows the link, isSymLink() does not.
    if (!info.exists() && !info.isSymLink()) {
      owner.kind = OwnerKind::Missing;
      owners.push_back(owner);
      continue;
    }
    std::unique_ptr<FolderLedger>& opened = ledgers[owner.folder];
    if (!opened) {
      opened = std::make_unique<FolderLedger>(owner.folder, FolderLedger::ReadOnly{});
      // The reason is recorded only when the folder's ledger is first opened. Later paths in that
      // folder become GamesOwn or NotRecorded with no further problem.
      if (!opened->usable()) *problems << opened->why();
    }
    const AddonLedger::Addon* addon = opened->usable() ? opened->ledger().ownerOf(owner.relative) : nullptr;
    if (addon) {
      owner.kind = OwnerKind::Addon;
      owner.addon = addon->name;
      owner.id = addon->id;
      const AddonLedger::File* file = addon->file(owner.relative);
      // Only the size is compared. changedSince stays false when the add-on has no entry for the
      // path.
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
  // Reached only for a value outside the enum's cases.
  return {};
}

}  // namespace AddonFiles
