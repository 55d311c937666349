// Any bytes as a .uz file: the decoder either refuses them with the stage named or gives bytes
// that encode and decode again to the same; it never reads past the input nor gives more bytes
// than it is allowed.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/archive/uz_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  constexpr uint64_t kAllowed = 1 << 20;
  QByteArray out;
  const UzCodec::Decoded decoded = UzCodec::decode(
      bytes, [&out](const char* chunk, size_t length) { out.append(chunk, static_cast<qsizetype>(length)); },
      kAllowed);
  if (static_cast<uint64_t>(out.size()) > kAllowed) std::abort();
  if (!decoded.why.isEmpty()) return 0;
  if (decoded.size != static_cast<uint64_t>(out.size())) std::abort();
  QByteArray again;
  const UzCodec::Decoded back = UzCodec::decode(
      UzCodec::encode(out, decoded.storedName, decoded.signature),
      [&again](const char* chunk, size_t length) { again.append(chunk, static_cast<qsizetype>(length)); });
  if (!back.why.isEmpty() || again != out) std::abort();
  return 0;
}
