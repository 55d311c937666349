/*
 * Reads a game folder's add-on ledger, from a server over SFTP or from a folder on this computer.
 * read fetches the file with a size cap and treats a missing file as an empty ledger. It reports a
 * file it cannot read or parse through `why`, naming the server address rather than the remote
 * path. listOf chooses the remote or local route by the form of the folder string.
 */
#include "engine/install/server_ledger.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <memory>
#include <utility>

#include "engine/ledger/folder_ledger.h"
#include "engine/remote/ssh_address.h"

namespace ServerLedger {

QString relativePath() { return QStringLiteral("Vorlund-Backup/") + QLatin1String(AddonLedger::kFileName); }

std::optional<AddonLedger> read(SftpSession& session, const QString& folder, QString* why) {
  const QString path = folder + QLatin1Char('/') + relativePath();
  const QString shown = session.address().shown() + QLatin1Char('/') + relativePath();
  SftpSession::Status status;
  const std::optional<QByteArray> text = session.readWhole(path, uint64_t(AddonLedger::kMaxSize), &status);
  // A folder where nothing was ever installed has no ledger yet, which is not an error.
  if (!text && status.code == SftpSession::kNoSuchFile) return AddonLedger{};
  if (!text) {
    *why = shown + QStringLiteral(" cannot be read (") + status.text + QLatin1Char(')');
    return std::nullopt;
  }
  QString damage;
  std::optional<AddonLedger> ledger = AddonLedger::fromText(*text, &damage);
  if (!ledger) *why = shown + QStringLiteral(" is damaged: ") + damage;
  return ledger;
}

std::shared_ptr<const AddonLedger> listOf(const QString& gameFolder, const SftpSession::Options& servers,
                                          QString* why) {
  if (SshAddress::looksLikeOne(gameFolder)) {
    const std::optional<SshAddress> parsed = SshAddress::parse(gameFolder, why);
    if (!parsed) return nullptr;
    // The session closes when this pointer leaves scope; only the parsed ledger is kept past that.
    const std::unique_ptr<SftpSession> session = SftpSession::open(*parsed, servers, why);
    if (!session) return nullptr;
    std::optional<AddonLedger> ledger = read(*session, parsed->path, why);
    return ledger ? std::make_shared<const AddonLedger>(std::move(*ledger)) : nullptr;
  }
  if (!QFileInfo(gameFolder).isDir()) {
    *why = gameFolder + QStringLiteral(": not there (not mounted, or gone)");
    return nullptr;
  }
  // Opened as a run opens it: an install a kill cut short after its files were named is listed.
  auto opened = std::make_shared<const FolderLedger>(gameFolder, FolderLedger::ReadOnly{});
  if (!opened->usable()) {
    *why = opened->why();
    return nullptr;
  }
  // The aliasing constructor points at the ledger but shares ownership of the whole FolderLedger,
  // which stays alive as long as the caller holds the pointer.
  return std::shared_ptr<const AddonLedger>(opened, &opened->ledger());
}

}  // namespace ServerLedger
