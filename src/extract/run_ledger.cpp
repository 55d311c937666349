/*
 * Holds the failed archive names in one function-local static set that clear, markFailed and
 * hasFailed all share.
 */
#include "extract/run_ledger.h"

namespace RunLedger {
namespace {
QSet<QString>& failed() {
  static QSet<QString> archives;
  return archives;
}
}  // namespace

void clear() { failed().clear(); }
void markFailed(const QString& archive) { failed().insert(archive); }
bool hasFailed(const QString& archive) { return failed().contains(archive); }
}  // namespace RunLedger
