#pragma once

#include "engine/ops/operation.h"

// Checks the packages of game folders as the game would load them: what they need and lack, what
// another folder holds in another version, the server lines of their ini, and with a redirect
// folder its .uz files against the packages. It writes nothing: its plan is what it found, and
// carrying it out is showing that. Refused, reading nothing, when a folder is none or cannot be
// listed, or the redirect folder is a game folder or lies in or around one.
class CheckOperation : public Operation {
 public:
  explicit CheckOperation(GameFolders folders);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override { return outcome_; }
  OperationOutcome carryOut(const OperationProgress&) override { return outcome_; }
  bool writes() const override { return false; }

 private:
  QString whyRefused() const;

  const GameFolders folders_;
  OperationOutcome outcome_;
};
