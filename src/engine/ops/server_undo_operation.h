#pragma once

#include <QString>
#include <memory>

#include "engine/ops/operation.h"
#include "engine/remote/remote_undo.h"

class SftpSession;

// --undo of a game folder on a server (ssh://…): takes back the newest run there, from the journal
// the run wrote there, through the admin's own ssh.
class ServerUndoOperation : public Operation {
 public:
  ServerUndoOperation(QString address, QString sshProgram, int timeoutSeconds);
  ~ServerUndoOperation() override;

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

 private:
  OperationOutcome said(const RemoteUndo::Outcome& outcome, bool dry) const;

  const QString address_;
  const QString sshProgram_;
  const int timeoutSeconds_;
  QString path_;  // the game folder on the server
  QString why_;   // why nothing can be undone there
  std::unique_ptr<SftpSession> session_;
  RemoteUndo::Outcome planned_;
};
