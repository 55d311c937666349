#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// The game's compressed packages (NAME.uz), as a server's redirect hands them to its clients and
// as the game's CD ships maps. A .uz is a signature (1234, or 5678 with one more run-length
// stage), the stored file name, and the data through run-length coding, a Burrows-Wheeler
// transform in blocks of at most 0x40000 bytes, move-to-front and a Huffman code (5678: a second
// run-length stage before the Huffman code). Integers are little-endian.
namespace UzCodec {

constexpr int32_t kSignature = 1234;
constexpr int32_t kSignatureTwoRuns = 5678;
constexpr uint32_t kMaxBlock = 0x40000;

// Bytes handed on as they come out.
using Sink = std::function<void(const char* data, size_t length)>;

struct Decoded {
  int32_t signature = 0;
  QString storedName;  // the name the compressor was given
  uint64_t size = 0;   // bytes handed to the sink
  QString why;         // empty when the whole file decoded; otherwise what is wrong, and where
};

// Decodes a .uz held in `bytes`, handing its content to `sink` a block at a time. Everything is
// checked against the input; at most `maxOutput` bytes come out (a .uz claiming more fails).
Decoded decode(const QByteArray& bytes, const Sink& sink, uint64_t maxOutput = UINT64_MAX);

// Encodes `data` as the game's compressor does (signature 1234), storing `storedName`.
QByteArray encode(const QByteArray& data, const QString& storedName);

}  // namespace UzCodec
