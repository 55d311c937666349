#pragma once

#include <QString>
#include <QStringList>

// A read-only look at game folders, package by package (headers, names and imports only):
//   - a package whose needs no file of its folder satisfies;
//   - with two folders or more (a client and its servers): packages whose GUID differs between
//     folders, and packages one folder has and another lacks;
//   - files of one type folder whose names differ only in letter case or Unicode composition;
//   - files with a package's ending that are not readable packages.
// One finding per line, the package and folder named in each, in a stable order.
namespace PackageCheck {

QStringList findings(const QStringList& gameFolders);
// Why a folder's entries cannot be listed ("/srv/ut/Maps cannot be read: Permission denied"), or
// nothing when they can.
QString whyUnreadable(const QString& folder);
// The type folders of a game folder that packages live in, as they are named there.
QStringList typeFoldersIn(const QString& gameFolder);

}  // namespace PackageCheck
