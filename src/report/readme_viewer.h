#pragma once

#include <QString>

namespace UnzipModule {
// Extracts the text files of `archive` into the session's private folder and opens `name` (a bare
// file name as the archive stores it) with the desktop's viewer.
void ShowReadme(const QString& archive, const QString& name);
// Removes a file, then repaints the main window.
void DeleteFile(const QString& path);
}  // namespace UnzipModule

namespace ReadmeViewer {
// The main window's "View Map Readme File": shows every text file of the selected archive.
void viewSelectedArchive();
}  // namespace ReadmeViewer
