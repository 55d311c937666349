#pragma once

class Operation;

// How the terminal shows what an operation found or did.
enum class ConsoleFormat {
  Text,  // lines for people; notes beside them on standard error
  Tsv,   // an operation that reads prints its rows, tab-separated, and no notes
};

// Runs an operation for the terminal: plans it, and with `dryRun` prints that plan and writes
// nothing; otherwise carries it out. What was (or would be) done goes to standard output, notes and
// what was not done to standard error after "vorlund-install: ", each line (or field) escaped:
// names come from archives and folders others filled. Returns the exit status: 0, 1 when some part
// was not done, 2 when what was given could not be worked on.
int runOperation(Operation& operation, bool dryRun, ConsoleFormat format = ConsoleFormat::Text);
