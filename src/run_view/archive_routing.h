#pragma once

#include <QString>

namespace UnzipModule {

// Installs `archive` into `destination` as a pass does, shown in the windows: every entry with a
// known game-file ending goes into its subfolder; then the totals, the log line, any archives found
// inside it and, in the last pass, the archive step. Returns false when the archive could not be
// installed whole.
bool ExtractArchive(const QString& archive, const QString& destination, bool lastPass);

}  // namespace UnzipModule
