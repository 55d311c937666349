#include "engine/install/remote_destinations.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QList>
#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/files/private_names.h"
#include "engine/install/server_ledger.h"
#include "engine/package/unreal_package.h"
#include "engine/remote/remote_transaction.h"
#include "engine/remote/remote_undo.h"
#include "engine/remote/server_lock.h"
#include "engine/remote/sftp_session.h"
#include "engine/remote/ssh_address.h"

struct RemoteDestinations::Server {
  QString address;  // as the settings name it
  std::optional<SshAddress> parsed;
  std::unique_ptr<SftpSession> session;
  std::unique_ptr<ServerLock> lock;               // held for the run (and let go before the session ends)
  QString gone;                                   // why it takes nothing more this run
  QHash<QString, QHash<QString, QString>> names;  // folder below the game folder -> folded name -> name
  // Its list of add-ons, read once a run and kept as the run adds to it (none: it is damaged, and
  // not kept this run).
  std::optional<AddonLedger> ledger;
  QString ledgerWhy;
  QString settled;  // what was said of a commit an ended run left cut there
  // The archive staged there and not named yet: the names it gets, and whether each replaces a file.
  std::unique_ptr<RemoteTransaction> staged;
  struct Naming {
    QString folder, name;
    bool replaces = false;
  };
  std::vector<Naming> naming;
};

namespace {

// Why the server's game folder cannot take add-ons: it is no folder, or refuses a file written
// there (a read-only server says so before anything is staged). Nothing when it can.
QString whyNotWritable(SftpSession& session, const QString& folder) {
  SftpSession::Status status;
  const std::optional<SftpSession::Attributes> there = session.stat(folder, &status);
  if (!there) return status.text;
  if (!there->isDirectory()) return QStringLiteral("not a folder");
  const QString probe = folder + QLatin1Char('/') + PrivateNames::next(PrivateNames::kServerStaged);
  const std::optional<QByteArray> handle = session.create(probe, true, 0600, &status);
  if (!handle) return QStringLiteral("the server refuses files there (") + status.text + QLatin1Char(')');
  session.close(*handle);
  session.remove(probe);
  return {};
}

// Takes back what a run that ended left of a commit it had begun in `folder`; says what it did.
QString settleCut(SftpSession& session, const QString& folder) {
  const RemoteUndo::Outcome settled = RemoteUndo::settleCutCommit(session, folder);
  const QString where = session.address().shown() + QStringLiteral(": ");
  if (!settled.why.isEmpty()) return where + settled.why;
  if (!settled.kept.isEmpty())
    return where + QStringLiteral("a commit the run ") + settled.run +
           QStringLiteral(" left cut short could not all be taken back (") +
           settled.kept.join(QStringLiteral("; ")) + QLatin1Char(')');
  if (settled.removed + settled.restored == 0) return {};
  return where + QStringLiteral(
                     "the commit the run %1 left cut short was taken back: %2 file(s) removed, %3 put back")
                     .arg(settled.run)
                     .arg(settled.removed)
                     .arg(settled.restored);
}

// The package of `path` on the server, read through ranged reads: its header and tables only.
std::optional<UnrealPackage> packageOnServer(SftpSession& session, const QString& path, uint64_t size) {
  SftpSession::Status status;
  const std::optional<QByteArray> handle = session.openForReading(path, &status);
  if (!handle) return std::nullopt;
  const auto readAt = [&](uint64_t offset, void* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
      const std::optional<QByteArray> piece = session.read(
          *handle, offset + done, static_cast<uint32_t>(std::min<size_t>(length - done, 1 << 16)), &status);
      if (!piece || piece->isEmpty()) return false;
      std::memcpy(static_cast<char*>(buffer) + done, piece->constData(), static_cast<size_t>(piece->size()));
      done += static_cast<size_t>(piece->size());
    }
    return true;
  };
  std::optional<UnrealPackage> package = UnrealPackageReader::fromRanges(readAt, size);
  session.close(*handle);
  return package;
}

}  // namespace

RemoteDestinations::RemoteDestinations(QStringList addresses, Settings settings)
    : addresses_(std::move(addresses)), settings_(std::move(settings)) {}

RemoteDestinations::~RemoteDestinations() = default;

QStringList RemoteDestinations::open() {
  std::vector<std::future<void>> connecting;
  for (const QString& address : addresses_) {
    servers_.push_back(std::make_unique<Server>());
    Server& server = *servers_.back();
    server.address = address;
    connecting.push_back(std::async(std::launch::async, [this, &server] {
      QString why;
      server.parsed = SshAddress::parse(server.address, &why);
      if (!server.parsed) {
        server.gone = why;
        return;
      }
      SftpSession::Options options;
      options.sshProgram = settings_.sshProgram;
      options.timeoutSeconds = std::max(1, static_cast<int>(settings_.timeout.count() / 1000));
      server.session = SftpSession::open(*server.parsed, options, &why);
      if (!server.session) {
        server.gone = why;
        return;
      }
      if (const QString unwritable = whyNotWritable(*server.session, server.parsed->path);
          !unwritable.isEmpty()) {
        server.gone = server.address + QStringLiteral(": ") + unwritable;
        return;
      }
      // One run of ours at a time there: read the list of add-ons only once it is ours.
      server.lock = ServerLock::take(*server.session, server.parsed->path, &why);
      if (!server.lock) {
        server.gone = why;
        return;
      }
      server.settled = settleCut(*server.session, server.parsed->path);
      server.ledger = ServerLedger::read(*server.session, server.parsed->path, &server.ledgerWhy);
    }));
  }
  QStringList unusable;
  for (size_t i = 0; i < connecting.size(); ++i) {
    connecting[i].get();
    if (!servers_[i]->settled.isEmpty()) notes_ << servers_[i]->settled;
    if (!servers_[i]->gone.isEmpty())
      unusable << servers_[i]->gone;
    else if (!servers_[i]->ledger)
      notes_ << servers_[i]->ledgerWhy +
                    QStringLiteral(": the add-ons this run installs there are not listed");
  }
  return unusable;
}

// Runs `work` for every server at once, a worker each, and gathers the results in order.
template <typename Work>
std::vector<RemoteDestinations::Result> RemoteDestinations::onEveryServer(Work work) {
  std::vector<std::future<Result>> working;
  for (const std::unique_ptr<Server>& server : servers_)
    working.push_back(std::async(std::launch::async, [&work, &server = *server] { return work(server); }));
  std::vector<Result> results;
  for (std::future<Result>& done : working) results.push_back(done.get());
  return results;
}

std::vector<RemoteDestinations::Result> RemoteDestinations::stage(
    const std::vector<InstallTransaction::StagedFile>& files) {
  return onEveryServer([&](Server& server) { return stageOn(server, files); });
}

std::vector<RemoteDestinations::Result> RemoteDestinations::commit(const AddonLedger::Addon* local) {
  return onEveryServer([&](Server& server) { return commitOn(server, local); });
}

void RemoteDestinations::drop() {
  onEveryServer([](Server& server) {
    server.staged.reset();  // what it staged goes
    server.naming.clear();
    return Result{server.address, false, QString(), false, 0};
  });
}

// The server's names of a folder below its game folder, listed once a run (what an ended run staged
// there goes then): a file there in another letter case is the one an archive's file replaces.
// Returns why the folder could not be listed; a folder not there yet lists no names.
QString RemoteDestinations::listFolder(Server& server, const QString& folder) {
  if (server.names.contains(folder)) return {};
  QHash<QString, QString>& names = server.names[folder];
  const QString listed = server.parsed->path + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
  SftpSession::Status status;
  const std::optional<QList<SftpSession::Entry>> entries = server.session->list(listed, &status);
  if (!entries)
    return status.code == SftpSession::kNoSuchFile ? QString()
                                                   : server.address + QStringLiteral(": ") + status.text;
  for (const SftpSession::Entry& entry :
       RemoteTransaction::removeLeftovers(*server.session, listed, *entries))
    names.insert(EntryNames::sameFileKey(entry.name), entry.name);
  return {};
}

// Why the package at `target` on the server may not be replaced by `local`: it is another version
// (another GUID) of it. Nothing when it may, or either is no package that tells.
QString RemoteDestinations::whyOtherVersion(Server& server, const QString& target, const QString& local) {
  const QString path = server.parsed->path + QLatin1Char('/') + target;
  SftpSession::Status status;
  const std::optional<SftpSession::Attributes> there = server.session->lstat(path, &status);
  if (!there || !there->size || !there->isRegularFile()) return {};
  const std::optional<UnrealPackage> theirs = packageOnServer(*server.session, path, *there->size);
  const std::optional<UnrealPackage> ours = UnrealPackageReader::read(local);
  if (!theirs || !ours || !theirs->guid || !ours->guid || theirs->guid == ours->guid) return {};
  return server.address + QLatin1Char('/') + target +
         QStringLiteral(" is another version of the package (GUID ") + theirs->guidText() +
         QStringLiteral("): --allow-version-change installs it all the same");
}

RemoteDestinations::Result RemoteDestinations::stageOn(
    Server& server, const std::vector<InstallTransaction::StagedFile>& files) {
  Result result{server.address, false, QString(), false, 0};
  // A server whose connection is gone takes nothing more this run.
  const auto fail = [&](const QString& why) {
    result.cause = why;
    if (!server.session || !server.session->connected()) server.gone = why;
    result.gone = !server.gone.isEmpty();
    server.staged.reset();
    server.naming.clear();
    return result;
  };
  if (!server.gone.isEmpty()) return fail(server.gone);
  server.staged =
      std::make_unique<RemoteTransaction>(*server.session, server.parsed->path, settings_.runName);
  server.naming.clear();
  for (const InstallTransaction::StagedFile& file : files) {
    const QFileInfo relative(file.relativePath);
    const QString folder = relative.path() == QLatin1String(".") ? QString() : relative.path();
    if (const QString why = listFolder(server, folder); !why.isEmpty()) {
      server.gone = why;
      return fail(why);
    }
    const QString key = EntryNames::sameFileKey(relative.fileName());
    const QString name = server.names[folder].value(key, relative.fileName());
    const QString target = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + name;
    // A package of another version on the server is replaced only when the run allows it.
    if (!settings_.allowVersionChange && UnrealPackageReader::isPackageName(name) &&
        server.names[folder].contains(key))
      if (const QString why = whyOtherVersion(server, target, file.stagedPath); !why.isEmpty())
        return fail(why);
    if (const QString why = server.staged->stage(target, file.stagedPath); !why.isEmpty()) return fail(why);
    server.naming.push_back({folder, name, server.names[folder].contains(key)});
  }
  result.whole = true;
  result.files = static_cast<int>(files.size());
  return result;
}

// Stages the server's list of add-ons with `local`'s install added, its files as the server names
// them; `next` is the list then. Returns why not.
QString RemoteDestinations::stageLedger(Server& server, const AddonLedger::Addon& local,
                                        std::optional<AddonLedger>& next) {
  QHash<QString, const AddonLedger::File*> localFiles;
  for (const AddonLedger::File& file : local.files)
    localFiles.insert(EntryNames::sameFileKey(file.path), &file);
  AddonLedger::Addon addon{local.id, local.name, QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                           {},       {},         {}};
  for (const Server::Naming& naming : server.naming) {
    const QString path =
        (naming.folder.isEmpty() ? QString() : naming.folder + QLatin1Char('/')) + naming.name;
    const AddonLedger::File* recorded = localFiles.value(EntryNames::sameFileKey(path));
    if (!recorded) return {};  // the local list does not know the file: the add-on is not listed there
    AddonLedger::File file = *recorded;
    file.path = path;
    // What it replaced there is in this run's backup (the server's own file, where the run
    // replaced it before, under its first backup).
    file.replaced = naming.replaces;
    file.kept = naming.replaces ? settings_.runName + QLatin1Char('/') + path : QString();
    addon.files.push_back(file);
  }
  next = server.ledger;
  next->recordInstall(std::move(addon));
  if (const QString why = listFolder(server, QStringLiteral("Vorlund-Backup")); !why.isEmpty()) return why;
  return server.staged->stageBytes(ServerLedger::relativePath(),
                                   next->text(QStringLiteral("install ") + settings_.runName));
}

RemoteDestinations::Result RemoteDestinations::commitOn(Server& server, const AddonLedger::Addon* local) {
  Result result{server.address, false, QString(), false, static_cast<int>(server.naming.size())};
  if (!server.staged) {
    result.cause = server.gone.isEmpty() ? QStringLiteral("nothing was staged there") : server.gone;
    result.gone = !server.gone.isEmpty();
    return result;
  }
  std::optional<AddonLedger> next;
  QString why = server.ledger && local ? stageLedger(server, *local, next) : QString();
  if (why.isEmpty()) why = server.staged->commit();
  server.staged.reset();
  if (!why.isEmpty()) {
    result.cause = why;
    if (!server.session->connected()) server.gone = why;
    result.gone = !server.gone.isEmpty();
    server.naming.clear();
    return result;
  }
  for (const Server::Naming& naming : server.naming)
    server.names[naming.folder].insert(EntryNames::sameFileKey(naming.name), naming.name);
  server.naming.clear();
  if (next) server.ledger = std::move(next);
  result.whole = true;
  return result;
}
