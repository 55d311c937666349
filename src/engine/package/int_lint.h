#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "engine/package/package_check.h"

// What in a game folder's localisation files (System/*.int, SystemLocalized/) stops the game or
// hides what it should show, found before the server restarts:
//   - an .int that is empty or holds only a byte-order mark: the game crashes at start;
//   - an Object= line whose Name is empty (the whole list of mutators goes missing) or names a
//     package the game does not find;
//   - a key line that starts with blanks, which the game does not read as that key;
//   - the same .int in System/ and SystemLocalized/ (known trouble on the 469 patches).
namespace IntLint {

// The text of an .int or ini as the game reads it: UTF-16 after its mark, UTF-8 after its mark,
// else Latin-1.
QString textAsTheGameReads(const QByteArray& bytes);

// `packageFound` tells whether the game finds a package of that name in the folder.
std::vector<PackageCheck::Finding> lint(const QString& gameFolder,
                                        const std::function<bool(const QString& package)>& packageFound);

}  // namespace IntLint
