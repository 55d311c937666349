#pragma once

#include <QString>
#include <QStringList>

namespace UnzipModule {

// Installs `CurrentArchive` into `DestinationFolder`: every entry with a known game-file ending
// goes into its subfolder, with its box text, statistics line and counters. Then the totals, the
// log line, any archives found inside it (the Temp pass) and, in the last pass, the archive step.
// Errors are caught here: the archive is abandoned with a message and a statistics line.
// Returns false when the archive could not be installed whole.
bool ExtractArchive();

// Routes the zip archives that an archive put into `DestinationFolder`/Temp, `depth` levels
// below the source archive, and deletes them once routed. Returns false when one failed.
bool ExtractTempFolder(const QStringList& innerArchives, int depth);

// Whether a file name ends in "zip", whatever its letter case: what the passes and routing install.
bool isZipName(const QString& name);

// How deep archives inside archives may go.
constexpr int kMaxNesting = 8;

}  // namespace UnzipModule
