#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/archive/uz_files.h"
#include "engine/ops/operation.h"

// Makes .uz files of packages (compress) or packages of .uz files (decompress), in one folder or
// beside each file: all of them or none. A package made of a .uz never replaces a file of other
// bytes.
class UzOperation : public Operation {
 public:
  enum class Direction { Compress, Decompress };
  UzOperation(Direction direction, QStringList files, QString to);

  void plan(const OperationProgress& progress) override;
  OperationOutcome description() const override;
  OperationOutcome carryOut(const OperationProgress& progress) override;

 private:
  const Direction direction_;
  const QStringList files_;
  const QString to_;
  std::vector<UzFiles::Target> targets_;
};
