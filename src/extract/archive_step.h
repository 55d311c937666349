#pragma once

namespace InstallModule {
// Moves, deletes or copies the source archive after the last destination received it, as the
// archive mode says. Catches its own errors and reports each in one message.
void ArchiveSourceFile();
}  // namespace InstallModule
