#include "cli/signal_stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "engine/install/install_run.h"

namespace {
// The pipe from the handler to the object's thread: a signal handler reaches no object.
int pipeEnds[2] = {-1, -1};
volatile sig_atomic_t signalPipe = -1;
volatile sig_atomic_t signalsSeen = 0;

void onSignal(int number) {
  signalsSeen = signalsSeen + 1;
  if (signalsSeen > 1) {
    // Asked twice: the user wants the prompt back now.
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  const auto byte = static_cast<unsigned char>(number);
  const int saved = errno;
  if (signalPipe >= 0 && ::write(signalPipe, &byte, 1) < 0) {
    // Nothing to be done in a handler: the pipe is never full with one byte a signal.
  }
  errno = saved;
}
}  // namespace

void SignalStop::catchEarly() {
  if (pipeEnds[1] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  signalPipe = pipeEnds[1];
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

SignalStop::SignalStop() {
  catchEarly();
  if (pipeEnds[0] < 0) return;
  thread_ = std::thread([this] { waitForSignals(); });
}

SignalStop::~SignalStop() {
  if (!thread_.joinable()) return;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  signalPipe = -1;
  const unsigned char end = 0;
  while (::write(pipeEnds[1], &end, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalStop::watch(InstallRun* run) {
  const std::lock_guard<std::mutex> lock(mutex_);
  run_ = run;
  if (run_ && signal_.load() != 0) run_->requestStop();
}

void SignalStop::waitForSignals() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(pipeEnds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    signal_.store(byte);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (run_) run_->requestStop();
  }
}
