#pragma once

// How the process keeps the memory it frees.
namespace ProcessMemory {
// Keeps the buffers a run frees for the next archive to use, instead of handing them back to the
// system. Called once, first thing in main().
void keepFreedBuffers();
}  // namespace ProcessMemory
