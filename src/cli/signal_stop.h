#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class InstallRun;

// Ctrl-C (SIGINT) or a TERM from a script stops a terminal run the way the window's stop does: at
// the next archive, the archive being installed finished whole or not at all, and the staged work
// made ahead removed. A second signal ends the program at once (what it staged is then cleaned by
// the next run into that folder). One per process; the signal handler only writes to a pipe that
// a thread of this object reads.
class SignalStop {
 public:
  // Catches INT and TERM from now on, before the object that acts on them is made (a run that
  // forks its worker makes it there): a signal caught meanwhile waits for it. Once per process.
  static void catchEarly();

  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  // The run to stop when a signal comes; none between runs.
  void watch(InstallRun* run);
  // The signal that asked for the stop; 0 while none did.
  int signal() const { return signal_.load(); }

 private:
  void waitForSignals();

  std::atomic<int> signal_{0};
  std::mutex mutex_;
  InstallRun* run_ = nullptr;  // guarded by mutex_
  std::thread thread_;
};
