#pragma once

// A terminal run into network folders works in a child process. A share whose server went silent
// can hold a call of the run in the kernel for as long as it stays silent, and no process ends
// while one of its threads waits there: a run that gives such a folder up could not hand the shell
// its prompt back. The parent only waits: it ends with the worker's exit status, or at once with
// the status the worker sends when it gave a folder up; the worker ends when the kernel lets it.
namespace WorkerProcess {

// Forks. In the worker, returns the descriptor to send a give-up on; the parent never returns.
// Returns -1 (and the run stays in this process) when no child can be made.
int startWorker();
// Sends `status` to the waiting parent, which exits with it at once.
void sendExitStatus(int channel, int status);

}  // namespace WorkerProcess
