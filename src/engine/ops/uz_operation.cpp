/*
 * Compresses packages into .uz files or decompresses .uz files into packages, all through UzFiles.
 * plan() asks UzFiles::targets() where each file would go, without writing; description() turns
 * those targets into one line per file, or into problems that fail the outcome. carryOut() hands
 * the file list and the destination to UzFiles::compress() or UzFiles::decompress() and reports
 * what that call wrote.
 */
#include "engine/ops/uz_operation.h"

#include <utility>

UzOperation::UzOperation(Direction direction, QStringList files, QString to)
    : direction_(direction), files_(std::move(files)), to_(std::move(to)) {}

void UzOperation::plan(const OperationProgress& progress) {
  targets_ = UzFiles::targets(files_, to_, direction_ == Direction::Compress);
  if (progress) progress(1, 1);
}

OperationOutcome UzOperation::description() const {
  OperationOutcome outcome;
  for (const UzFiles::Target& target : targets_) {
    // A target with a reason fails the whole description, but the loop goes on so that every
    // refused file is named at once.
    if (!target.why.isEmpty()) {
      outcome.problems << target.why;
      outcome.failed = true;
      continue;
    }
    outcome.lines << QStringLiteral("  ") + target.from + QStringLiteral(" -> ") + target.path +
                         (!target.exists ? QString()
                          : direction_ == Direction::Compress
                              ? QStringLiteral(" (replaces the file there)")
                              : QStringLiteral(" (refused unless the file there "
                                               "has the same bytes)"));
  }
  return outcome;
}

OperationOutcome UzOperation::carryOut(const OperationProgress& progress) {
  OperationOutcome outcome;
  const UzFiles::Result result =
      direction_ == Direction::Compress ? UzFiles::compress(files_, to_) : UzFiles::decompress(files_, to_);
  if (progress) progress(1, 1);
  outcome.problems = result.notes;
  // Notes are kept ahead of the reason, and the reason means the call wrote nothing, so no line of
  // written files is given.
  if (!result.why.isEmpty()) {
    outcome.problems << QStringLiteral("nothing written: ") + result.why;
    outcome.failed = true;
    return outcome;
  }
  outcome.lines = result.written;
  return outcome;
}
