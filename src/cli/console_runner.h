#pragma once

class Operation;

// Runs an operation for the terminal: plans it, and with `dryRun` prints that plan and writes
// nothing; otherwise carries it out. What was (or would be) done goes to standard output, what was
// not to standard error after "vorlund-install: ", each line escaped (names come from archives and
// folders others filled). Returns the exit status: 0, or 1 when some part was not done.
int runOperation(Operation& operation, bool dryRun);
