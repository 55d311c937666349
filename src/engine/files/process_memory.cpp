#include "engine/files/process_memory.h"

#include <malloc.h>

namespace ProcessMemory {
void keepFreedBuffers() {
  // Each archive's readers, lanes and block writers take buffers of a few hundred kilobytes and
  // free them when the archive is done, and the next archive takes them again. The C library
  // hands blocks that large back to the system at once (and trims what is freed at the top of
  // its heap), so every page of them is faulted in anew for each archive; on a virtual machine
  // that was a fifth of a run's time. Kept, they are reused as they are. What a run holds at
  // most is unchanged; only memory freed below these sizes stays with the process.
  constexpr int kMapFrom = 32 * 1024 * 1024;    // blocks this large or larger still come from the system
  constexpr int kTrimFrom = 128 * 1024 * 1024;  // and the heap gives back what it has free beyond this
  mallopt(M_MMAP_THRESHOLD, kMapFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}
}  // namespace ProcessMemory
