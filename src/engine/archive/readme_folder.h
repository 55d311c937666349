#pragma once

#include <QString>

class ArchiveReader;

// The session's private folder for text files taken out of archives to be read: owner-only under
// the system's temporary folder, made on first use, removed when the program ends.
namespace ReadmeFolder {
// Raises a NumberedError when it cannot be made.
QString path();
void remove();
// Writes the archive's text files into the folder and returns it.
QString extractTextFiles(ArchiveReader& reader, const QString& archive);
}  // namespace ReadmeFolder
