/*
 * Undoes the newest run in a game folder on a server through sftp. plan() parses the ssh address,
 * opens a session with the given program and timeout, and reads what undoing the newest run would
 * do. A failure at any of these steps leaves its reason in why_ and stops there. carryOut() reuses
 * plan()'s session, takes the server lock and undoes the newest run, so it acts only after a
 * successful plan(). said() words a RemoteUndo outcome for both the dry run and the real one.
 */
#include "engine/ops/server_undo_operation.h"

#include <QLatin1Char>
#include <memory>
#include <optional>
#include <utility>

#include "engine/remote/server_lock.h"
#include "engine/remote/sftp_session.h"
#include "engine/remote/ssh_address.h"

ServerUndoOperation::ServerUndoOperation(QString address, QString sshProgram, int timeoutSeconds)
    : address_(std::move(address)), sshProgram_(std::move(sshProgram)), timeoutSeconds_(timeoutSeconds) {}

// Defined here, where SftpSession is a complete type, because the header only declares it for the
// unique_ptr member.
ServerUndoOperation::~ServerUndoOperation() = default;

void ServerUndoOperation::plan(const OperationProgress& progress) {
  const std::optional<SshAddress> address = SshAddress::parse(address_, &why_);
  // With an address that does not parse, why_ holds the reason, no session is opened and no
  // progress is reported.
  if (!address) return;
  path_ = address->path;
  SftpSession::Options options;
  options.sshProgram = sshProgram_;
  options.timeoutSeconds = timeoutSeconds_;
  session_ = SftpSession::open(*address, options, &why_);
  if (!session_) return;
  planned_ = RemoteUndo::newest(*session_, path_);
  if (progress) progress(1, 1);
}

OperationOutcome ServerUndoOperation::said(const RemoteUndo::Outcome& outcome, bool dry) const {
  OperationOutcome said;
  // A reason recorded by plan() takes precedence over the outcome's own.
  const QString why = !why_.isEmpty() ? why_ : outcome.why;
  if (!why.isEmpty()) {
    said.problems << why;
    said.failed = true;
    return said;
  }
  // No run name means no backup was found in the folder.
  if (outcome.run.isEmpty()) {
    said.problems << address_ + QStringLiteral(" holds no Vorlund backup");
    said.failed = true;
    return said;
  }
  said.lines << (dry ? QStringLiteral("Would undo the run %1 in %2: %3 file(s) removed, %4 put back")
                     : QStringLiteral("Undid the run %1 in %2: %3 file(s) removed, %4 put back"))
                    .arg(outcome.run, address_)
                    .arg(outcome.removed)
                    .arg(outcome.restored);
  for (const QString& kept : outcome.kept)
    said.problems << address_ + QLatin1Char('/') + kept + QStringLiteral(": kept");
  // Files the undo kept mark the outcome failed, even though the run was undone.
  said.failed = !outcome.kept.isEmpty();
  return said;
}

OperationOutcome ServerUndoOperation::description() const { return said(planned_, true); }

OperationOutcome ServerUndoOperation::carryOut(const OperationProgress& progress) {
  // Any of these means plan() found nothing to undo, so said() repeats that reason without taking
  // the lock.
  if (!session_ || !why_.isEmpty() || planned_.run.isEmpty() || !planned_.why.isEmpty())
    return said(planned_, false);
  // Not while a run of ours works there; what it shows is read again under the lock.
  const std::unique_ptr<ServerLock> lock = ServerLock::take(*session_, path_, &why_);
  if (!lock) return said(planned_, false);
  // The result is read again under the lock, so a run that came in after plan() is the one undone
  // and named.
  const RemoteUndo::Outcome outcome = RemoteUndo::undoNewest(*session_, path_);
  if (progress) progress(1, 1);
  return said(outcome, false);
}
