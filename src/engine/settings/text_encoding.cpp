/*
 * Tells valid UTF-8 from other 8-bit text by a stateless trial decode, and falls back to Latin-1
 * otherwise, so every byte sequence yields text.
 */
#include "engine/settings/text_encoding.h"

#include <QStringDecoder>

namespace TextEncoding {

bool isUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);  // decoding happens on conversion to text
  return !decoder.hasError();
}

QString decoded(const QByteArray& bytes) {
  return isUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

}  // namespace TextEncoding
