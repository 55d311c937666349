/*
 * Caches getpid in an atomic; on the first call a pthread_atfork child handler is registered that
 * clears the cache, so a forked child asks the system again.
 */
#include "engine/files/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<pid_t> known{0};

void forgetInChild() { known = 0; }
}  // namespace

pid_t processId() {
  pid_t pid = known;
  if (pid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, &forgetInChild) == 0;
    (void)registered;
    pid = ::getpid();
    known = pid;
  }
  return pid;
}
