#pragma once

#include <QString>
#include <QStringList>

// `folder` with a "/" at its end, added only when missing (so "/" stays "/").
QString withTrailingSlash(const QString& folder);

// Reads the names of a folder's visible regular files, sorted by name ignoring letter case.
// Raises 76 for a missing folder and 68 for a device that is gone.
QStringList readFolderFiles(const QString& folder);
