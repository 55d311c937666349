#pragma once

#include <QByteArray>
#include <QString>

// Text files from the game's era come in an 8-bit code page as often as in UTF-8: settings files,
// readmes, logs copied between systems.
namespace TextEncoding {

// Whether `bytes` are valid UTF-8 (plain ASCII is).
bool isUtf8(const QByteArray& bytes);
// `bytes` as text: UTF-8 where they are valid UTF-8, otherwise Latin-1, which maps every byte to a
// character.
QString decoded(const QByteArray& bytes);

}  // namespace TextEncoding
