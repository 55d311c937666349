#include "engine/install/run_destinations.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <utility>

#include "engine/install/folder_settle.h"
#include "engine/install/run_observer.h"
#include "engine/numbered_error.h"

RunDestinations::RunDestinations(QString localFolder, QString runName, RunObserver& observer)
    : localFolder_(std::move(localFolder)), runName_(std::move(runName)), observer_(observer) {}

void RunDestinations::holdAll(const QStringList& folders) {
  DestinationFolder::makeRoomFor(static_cast<size_t>(folders.size()));
  for (const QString& folder : folders) held(folder);
}

DestinationFolder& RunDestinations::held(const QString& destination) {
  std::unique_ptr<DestinationFolder>& folder = folders_[destination];
  if (!folder)
    folder = std::make_unique<DestinationFolder>(destination, destination == redirect_
                                                                  ? DestinationFolder::Kind::Redirect
                                                                  : DestinationFolder::Kind::GameFolder);
  return *folder;
}

// A game folder, whose path still leads to the folder held since the run began (a share unmounted
// mid-run, or a path swapped for another folder, does not).
QString RunDestinations::whyUnusable(const QString& destination) {
  if (const auto gone = gone_.find(destination); gone != gone_.end()) return gone->second;
  const QString why = held(destination).whyNotUsable();
  if (why.isEmpty()) return {};
  return markGone(destination, why);
}

QString RunDestinations::markGone(const QString& destination, const QString& why) {
  const QString kind = destination == redirect_      ? QStringLiteral("the redirect folder ")
                       : destination == localFolder_ ? QStringLiteral("the game folder ")
                                                     : QStringLiteral("the network folder ");
  const QString cause = kind + why;
  const auto [gone, first] = gone_.emplace(destination, cause);
  if (first) observer_.message(cause.left(1).toUpper() + cause.mid(1));
  return gone->second;
}

void RunDestinations::settle(const QString& destination) {
  if (!settled_.insert(destination).second) return;
  // Before this run shares the folder: an uninstall is taken back only while no run holds it.
  FolderSettle::settle(held(destination).root());
}

BackupJournal* RunDestinations::journalFor(const QString& destination) {
  auto [journal, first] = journals_.try_emplace(destination);
  if (first) {
    settle(destination);
    DestinationFolder& folder = held(destination);
    folder.shareBackups();  // from here on the run may move originals into the backup
    journal->second = std::make_unique<BackupJournal>(folder.root(), runName_);
    // A redirect run may only add copies: --undo of that folder must still find them.
    if (destination == redirect_) journal->second->keepAdditions();
    if (destination != redirect_ && listsAddons_) {
      auto ledger = std::make_unique<FolderLedger>(folder.root());
      if (ledger->usable())
        journal->second->setLedger(ledger.get());
      else
        observer_.message(ledger->why() + QStringLiteral(": the add-ons of this run are not listed in it"));
      ledgers_.emplace(destination, std::move(ledger));
    }
  }
  return journal->second.get();
}

FolderLedger* RunDestinations::ledgerFor(const QString& destination) {
  journalFor(destination);
  const auto found = ledgers_.find(destination);
  return found != ledgers_.end() && found->second->usable() ? found->second.get() : nullptr;
}

void RunDestinations::finishLists() {
  for (const auto& [destination, ledger] : ledgers_) {
    try {
      ledger->finish();
    } catch (const NumberedError& error) {
      // A folder the run gave up was named then; what it installed there is listed next time.
      if (gone_.count(destination) == 0)
        observer_.message(error.description() +
                          QStringLiteral(": the add-ons of this run are listed there by the next operation"));
    }
  }
}

void RunDestinations::removeFoldersLeftEmpty() {
  for (const auto& [path, folder] : folders_) folder->removeMadeFoldersLeftEmpty();
}

QString RunDestinations::shownText(const QString& text) const {
  QString shown = text;
  for (const auto& [path, folder] : folders_) shown = folder->shown(shown);
  return shown;
}
