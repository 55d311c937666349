#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "engine/install/install_transaction.h"
#include "engine/ledger/addon_ledger.h"

class SftpSession;

// The run's game folders on servers: network folders given as ssh://[user@]host[:port]/path. Each
// is reached once per run through the admin's own ssh and given, archive by archive, the files the
// local pass staged, all servers at once (a worker each): first staged on every server, then, once
// every destination holds them whole, named on each; on each server whole or not at all, with the
// run's journal and backups there, so --undo of that address takes it back. A server that cannot
// be reached, refuses writes, or falls silent past the network timeout is given up for the rest of
// the run, and the archives not installed there stay in the source folder.
class RemoteDestinations {
 public:
  struct Settings {
    QString sshProgram;
    std::chrono::milliseconds timeout;
    bool allowVersionChange = false;
    QString runName;
  };
  RemoteDestinations(QStringList addresses, Settings settings);
  ~RemoteDestinations();
  RemoteDestinations(const RemoteDestinations&) = delete;
  RemoteDestinations& operator=(const RemoteDestinations&) = delete;

  // Connects to every server at once; says why of each that cannot take add-ons (none: all can).
  QStringList open();
  // Every destination, as the settings name it.
  const QStringList& addresses() const { return addresses_; }

  // How one archive went on one server.
  struct Result {
    QString address;
    bool whole = false;
    QString cause;      // why not
    bool gone = false;  // the server is given up for the rest of the run (it failed, not the archive)
    int files = 0;
  };
  // Stages on every server that is still usable the files of one archive, as the local
  // transaction staged them (`files`, each readable at its staged path), the same folders and
  // names there. Nothing is named yet. One result per server, in the settings' order.
  std::vector<Result> stage(const std::vector<InstallTransaction::StagedFile>& files);
  // Names what stage() staged, on every server where all of it was staged, and lists the add-on
  // there, its files as `local` (the local folder's record of it, none: not listed) names them;
  // one result per server.
  std::vector<Result> commit(const AddonLedger::Addon* local);
  // What the run should know of the servers' lists of add-ons (one that is damaged is not kept).
  const QStringList& notes() const { return notes_; }
  // Removes what stage() staged: the archive goes nowhere.
  void drop();

 private:
  struct Server;
  template <typename Work>
  std::vector<Result> onEveryServer(Work work);
  Result stageOn(Server& server, const std::vector<InstallTransaction::StagedFile>& files);
  Result commitOn(Server& server, const AddonLedger::Addon* local);
  QString stageLedger(Server& server, const AddonLedger::Addon& local, std::optional<AddonLedger>& next);
  static QString listFolder(Server& server, const QString& folder);
  static QString whyOtherVersion(Server& server, const QString& target, const QString& local);

  const QStringList addresses_;
  const Settings settings_;
  std::vector<std::unique_ptr<Server>> servers_;
  QStringList notes_;
};
