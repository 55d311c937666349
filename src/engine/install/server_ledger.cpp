#include "engine/install/server_ledger.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QLatin1String>
#include <memory>

#include "engine/remote/ssh_address.h"

namespace ServerLedger {

QString relativePath() { return QStringLiteral("Vorlund-Backup/") + QLatin1String(AddonLedger::kFileName); }

std::optional<AddonLedger> read(SftpSession& session, const QString& folder, QString* why) {
  const QString path = folder + QLatin1Char('/') + relativePath();
  const QString shown = session.address().shown() + QLatin1Char('/') + relativePath();
  SftpSession::Status status;
  const std::optional<QByteArray> text = session.readWhole(path, uint64_t(AddonLedger::kMaxSize), &status);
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

std::optional<AddonLedger> readAt(const QString& address, const SftpSession::Options& options, QString* why) {
  const std::optional<SshAddress> parsed = SshAddress::parse(address, why);
  if (!parsed) return std::nullopt;
  const std::unique_ptr<SftpSession> session = SftpSession::open(*parsed, options, why);
  if (!session) return std::nullopt;
  return read(*session, parsed->path, why);
}

}  // namespace ServerLedger
