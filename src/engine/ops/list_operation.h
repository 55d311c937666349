#pragma once

#include <QString>
#include <QStringList>

#include "engine/ops/operation.h"
#include "engine/remote/sftp_session.h"

// What the lists of add-ons of game folders hold: every add-on once over all the folders (when
// its install was, its files, the folders that list it, the add-ons that need it), or, for each
// add-on named (by name or id), its files folder by folder. It writes nothing: its plan is what it
// read, and carrying it out is showing that.
class ListOperation : public Operation {
 public:
  // Folders given as ssh:// addresses are reached with `servers`.
  ListOperation(QStringList folders, QStringList namesOrIds, SftpSession::Options servers = {});

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override { return outcome_; }
  OperationOutcome carryOut(const OperationProgress&) override { return outcome_; }
  bool writes() const override { return false; }

 private:
  void listAddons();
  void listFiles();

  const QStringList folders_;
  const QStringList namesOrIds_;
  const SftpSession::Options servers_;
  OperationOutcome outcome_;
};
