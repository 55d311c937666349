#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "engine/ledger/addon_ledger.h"
#include "engine/remote/sftp_session.h"

// The list of add-ons of a game folder on a server: Vorlund-Backup/ledger.txt there, in the same
// form as on a disk. A run writes it with each archive's files, in the same commit, so that the
// run's undo brings back the list from before it.
namespace ServerLedger {

// Its path below the game folder.
QString relativePath();

// The list of the game folder `folder` on the server: empty when it has none; none, with why,
// when it cannot be read or is damaged.
std::optional<AddonLedger> read(SftpSession& session, const QString& folder, QString* why);

// The list of any game folder a command reads: a server's (an ssh:// address, reached through ssh
// with `servers`), or one of this computer's as the next writer would settle it; none, with why,
// when it cannot be read (a folder not there, a damaged list).
std::shared_ptr<const AddonLedger> listOf(const QString& gameFolder, const SftpSession::Options& servers,
                                          QString* why);

}  // namespace ServerLedger
