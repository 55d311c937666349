#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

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
// Bytes taken in: fills `buffer` with at most `capacity` bytes and returns how many; 0 at the end.
using Source = std::function<size_t(char* buffer, size_t capacity)>;

struct Decoded {
  int32_t signature = 0;
  QString storedName;  // the name the compressor was given
  uint64_t size = 0;   // bytes handed to the sink
  QString why;         // empty when the whole file decoded; otherwise what is wrong, and where
};

// Decodes a .uz read from `source`, handing its content to `sink` a block at a time. Everything is
// checked against the input; at most `maxOutput` bytes come out (a .uz claiming more fails). What
// it holds meanwhile is bounded by a block, whatever the file's size.
Decoded decode(const Source& source, const Sink& sink, uint64_t maxOutput = UINT64_MAX);
// The same for a .uz held in `bytes`.
Decoded decode(const QByteArray& bytes, const Sink& sink, uint64_t maxOutput = UINT64_MAX);

// Encodes as the game's compressor does (signature 1234), a block at a time: with two lanes, each
// block's transform runs on a thread of its own while the next block is cut, and what the last stage needs of
// the whole file (its code is built from every byte's count) waits in a spill file beyond a few blocks, so
// memory stays bounded whatever the file's size. Raises a NumberedError when the spill cannot be written.
class Encoder {
 public:
  // The program writes signature 1234 only, as the game's own compressor does; 5678 (a second
  // run-length stage before the code) is there to check the reader against.
  explicit Encoder(const QString& storedName, int lanes = 2, int32_t signature = kSignature);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // The file's next bytes.
  void add(const char* data, size_t length);
  // Hands the whole .uz to `sink`, once all the file was added; returns its size.
  uint64_t finish(const Sink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Encodes `data` (in memory), storing `storedName`.
QByteArray encode(const QByteArray& data, const QString& storedName, int32_t signature = kSignature);

}  // namespace UzCodec
