#include "cli/console_runner.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

#include "engine/archive/entry_names.h"
#include "engine/ops/operation.h"

namespace {
void printLine(std::FILE* stream, const QString& line) {
  const QByteArray bytes = EntryNames::escaped(line).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}
}  // namespace

int runOperation(Operation& operation, bool dryRun) {
  operation.plan({});
  const OperationOutcome outcome = dryRun ? operation.description() : operation.carryOut({});
  for (const QString& line : outcome.lines) printLine(stdout, line);
  std::fflush(stdout);
  for (const QString& problem : outcome.problems)
    printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  return outcome.failed ? 1 : 0;
}
