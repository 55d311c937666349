#include "cli/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace WorkerProcess {
namespace {

volatile sig_atomic_t workerPid = 0;

// A script's TERM or HUP is for the run: passed on to the worker.
void passOn(int signal) {
  if (workerPid > 0) ::kill(static_cast<pid_t>(workerPid), signal);
}

// INT and QUIT from the terminal reach the whole group, the worker too: passed on only when a
// process sent them to this one alone (kill, a script), or the worker would hear them twice.
void passOnFromAProcess(int signal, siginfo_t* info, void*) {
  if (info && info->si_code == SI_KERNEL) return;
  passOn(signal);
}

[[noreturn]] void waitForWorker(pid_t worker, int channel) {
  workerPid = worker;
  // The terminal sends INT and QUIT to the whole group: the worker decides what they end.
  struct sigaction fromAProcess {};
  fromAProcess.sa_sigaction = passOnFromAProcess;
  fromAProcess.sa_flags = SA_SIGINFO;
  sigemptyset(&fromAProcess.sa_mask);
  ::sigaction(SIGINT, &fromAProcess, nullptr);
  ::sigaction(SIGQUIT, &fromAProcess, nullptr);
  struct sigaction forward {};
  forward.sa_handler = passOn;
  sigemptyset(&forward.sa_mask);
  ::sigaction(SIGTERM, &forward, nullptr);
  ::sigaction(SIGHUP, &forward, nullptr);
  unsigned char status = 0;
  ssize_t n = 0;
  do {
    n = ::read(channel, &status, 1);
  } while (n < 0 && errno == EINTR);
  int ended = 0;
  if (n == 1) {
    // It gave a folder up: its status is taken if it ends at once; it may linger in the kernel.
    for (int i = 0; i < 50 && ::waitpid(worker, &ended, WNOHANG) == 0; ++i) ::usleep(10000);
    ::_exit(status);
  }
  while (::waitpid(worker, &ended, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended));
}

}  // namespace

int startWorker() {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);  // nothing written so far is written twice
  const pid_t worker = ::fork();
  if (worker < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return -1;
  }
  if (worker == 0) {
    ::close(channel[0]);
    // A parent killed outright (SIGKILL) cannot pass anything on: the worker then stops as it
    // would on TERM, at the next archive, rather than go on unseen.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) ::raise(SIGTERM);
    return channel[1];
  }
  ::close(channel[1]);
  waitForWorker(worker, channel[0]);
}

void sendExitStatus(int channel, int status) {
  if (channel < 0) return;
  const auto byte = static_cast<unsigned char>(status);
  while (::write(channel, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace WorkerProcess
