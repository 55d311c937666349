#pragma once

namespace UnzipModule {

// Installs `CurrentArchive` into `DestinationFolder` as a pass does, shown in the windows: every
// entry with a known game-file ending goes into its subfolder; then the totals, the log line, any
// archives found inside it and, when `LastPass` is set, the archive step. Returns false when the
// archive could not be installed whole.
bool ExtractArchive();

}  // namespace UnzipModule
