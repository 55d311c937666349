#include "cli/console_runner.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/signal_stop.h"
#include "engine/archive/entry_names.h"
#include "engine/ops/operation.h"

namespace {
void printLine(std::FILE* stream, const QString& line) {
  const QByteArray bytes = EntryNames::escaped(line).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// A tab, a line break or another control character inside a field would shift the columns or forge
// a line: each field is escaped on its own.
void printRow(const QStringList& fields) {
  QStringList escaped;
  for (const QString& field : fields) escaped << EntryNames::escaped(field);
  const QByteArray bytes = escaped.join(QLatin1Char('\t')).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Says that a signal stopped the operation, and how far it had come; returns the exit status.
int stopped(int signal, const char* howFar) {
  printLine(stderr, QStringLiteral("vorlund-install: stopped (%1): %2")
                        .arg(QString::fromLocal8Bit(::strsignal(signal)), QString::fromUtf8(howFar)));
  return 128 + signal;
}
}  // namespace

int runOperation(Operation& operation, bool dryRun, ConsoleFormat format) {
  std::optional<SignalStop> stop;
  if (!dryRun && operation.writes()) stop.emplace();
  operation.plan({});
  if (stop && stop->signal() != 0) return stopped(stop->signal(), "before anything was written");
  const OperationOutcome outcome = dryRun ? operation.description() : operation.carryOut({});
  if (format == ConsoleFormat::Tsv) {
    for (const QStringList& row : outcome.rows) printRow(row);
  } else {
    for (const QString& line : outcome.lines) printLine(stdout, line);
  }
  std::fflush(stdout);
  if (format == ConsoleFormat::Text)
    for (const QString& note : outcome.notes) printLine(stderr, QStringLiteral("vorlund-install: ") + note);
  for (const QString& problem : outcome.problems)
    printLine(stderr, QStringLiteral("vorlund-install: ") + problem);
  if (stop && stop->signal() != 0)
    return stopped(stop->signal(), "once what it did was whole, as said above");
  return outcome.refused ? 2 : outcome.failed ? 1 : 0;
}
