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
// An operation that writes is whole or not at all: INT or TERM while it plans ends it before it
// writes anything; once it writes, it is finished first. Either way the program says so and exits
// with 128 + the signal. A second signal ends it at once: the next operation in that folder takes
// back what it left.
int runOperation(Operation& operation, bool dryRun, ConsoleFormat format = ConsoleFormat::Text);
