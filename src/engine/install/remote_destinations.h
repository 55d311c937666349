#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/install/archive_install.h"

class SftpSession;

// The run's game folders on servers: network folders given as ssh://[user@]host[:port]/path. Each
// is reached once per run through the admin's own ssh and given, archive by archive, the files the
// local pass installed, all servers at once (a worker each); on each server whole or not at all,
// with the run's journal and backups there, so --undo of that address takes it back. A server
// that cannot be reached, refuses writes, or falls silent past the network timeout is given up for
// the rest of the run, and the archives not installed there stay in the source folder.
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
    QString cause;  // why not
    int files = 0;
  };
  // Puts on every server that is still usable the files the local pass wrote for one archive
  // (`written`, below `localRoot`), each checked to still be the file that pass left
  // (`localCopies`, by entry). One result per server, in the settings' order.
  std::vector<Result> install(const QString& localRoot, const std::vector<WrittenFile>& written,
                              const std::map<uint64_t, InstalledFile>& localCopies);

 private:
  struct Server;
  Result installOn(Server& server, const QString& localRoot, const std::vector<WrittenFile>& written,
                   const std::map<uint64_t, InstalledFile>& localCopies);
  static QString listFolder(Server& server, const QString& folder);
  static QString whyOtherVersion(Server& server, const QString& target, const QString& local);

  const QStringList addresses_;
  const Settings settings_;
  std::vector<std::unique_ptr<Server>> servers_;
};
