/*
 * Keeps, per folder, one existing name for each same-file key, read from the folder at its first
 * look-up and then patched by named() as the run names files there; forget() drops a folder so its
 * next look-up reads it again. The mutex guards all of it, and listed() relies on its caller
 * holding it.
 */
#include "engine/install/folder_names.h"

#include <QStringList>
#include <utility>

#include "engine/archive/entry_names.h"
#include "engine/files/folder_listing.h"

FolderNames::Names& FolderNames::listed(const QString& folder) {
  auto known = folders_.find(folder);
  if (known != folders_.end()) return *known;
  Names names;
  for (const QString& entry : readNamesOtherThanFolders(folder)) {
    const QString key = EntryNames::sameFileKey(entry);
    QString& name = names[key];
    // The first entry of a key is kept until one equal to the key itself arrives, and that one
    // then stays; between other variants sortsBeforeByName decides, so the folder's listing order
    // does not.
    if (name.isEmpty() || (name != key && (entry == key || sortsBeforeByName(name, entry)))) name = entry;
  }
  return *folders_.insert(folder, std::move(names));
}

QString FolderNames::existing(const QString& folder, const QString& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return listed(folder).value(key);
}

void FolderNames::named(const QString& folder, const QString& name, const QString& replaced) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto known = folders_.find(folder);
  if (known == folders_.end()) return;  // read when it is first looked up
  QString& entry = (*known)[EntryNames::sameFileKey(name)];
  // The file it replaced under another name went aside: this one is the name there now.
  if (entry.isEmpty() || (!replaced.isEmpty() && replaced != name)) entry = name;
}

void FolderNames::forget(const QString& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folders_.remove(folder);
}
