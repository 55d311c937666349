#include "engine/archive/uz_codec.h"

#include <divsufsort.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/archive/little_endian.h"
#include "engine/numbered_error.h"

namespace UzCodec {
namespace {

constexpr int kRunLead = 5;  // equal bytes written before a run's count

// Raised inside the decoder; turned into Decoded::why at the top.
struct Broken {
  QString what;
};

// ---- reading the input ---------------------------------------------------------------------

class Input {
 public:
  explicit Input(const Source& source) : source_(source), buffer_(64 * 1024) {}
  // The next byte, or false at the end of the input.
  bool next(uint8_t& out) {
    if (at_ == size_ && !refill()) return false;
    out = buffer_[at_++];
    return true;
  }
  uint8_t byte(const char* stage) {
    if (at_ == size_ && !refill())
      throw Broken{QStringLiteral("the %1 runs past the end of the file").arg(QLatin1String(stage))};
    return buffer_[at_++];
  }
  int32_t i32(const char* stage) {
    uint8_t b[4];
    for (uint8_t& x : b) x = byte(stage);
    return static_cast<int32_t>(le32(b));
  }

 private:
  bool refill() {
    size_ = source_(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
    at_ = 0;
    return size_ > 0;
  }
  const Source& source_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, size_ = 0;
};

// Bits packed from each byte's lowest bit on, read a few bytes ahead.
class BitReader {
 public:
  BitReader(Input& input) : input_(input) {}
  int bit() {
    if (count_ == 0 && !fill())
      throw Broken{QStringLiteral("the Huffman code runs past the end of the file")};
    const int value = static_cast<int>(buffer_ & 1);
    buffer_ >>= 1;
    --count_;
    return value;
  }
  uint8_t byte() {
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint8_t>(bit() << i);
    return value;
  }
  // The next `n` bits (at most 32) without taking them, the first in the lowest bit; false when the
  // input ends before them.
  bool peek(int n, uint32_t& bits) {
    while (count_ < n)
      if (!fill()) return false;
    bits = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
    return true;
  }
  void skip(int n) {
    buffer_ >>= n;
    count_ -= n;
  }

 private:
  bool fill() {
    uint8_t byte;
    if (!input_.next(byte)) return false;
    buffer_ |= static_cast<uint64_t>(byte) << count_;
    count_ += 8;
    return true;
  }
  Input& input_;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

// ---- the decoding stages, each pulling bytes from the one before ---------------------------

// The Huffman stage: the symbol count, the tree, then each symbol's code from the root.
class HuffmanDecoder {
 public:
  explicit HuffmanDecoder(Input& input) : bits_(input) {
    const int32_t count = input.i32("Huffman symbol count");
    if (count < 0) throw Broken{QStringLiteral("a negative Huffman symbol count")};
    left_ = count;
    readNode(0);
    buildTable();
  }
  bool next(uint8_t& out) {
    if (left_ == 0) return false;
    --left_;
    size_t node = 0;
    // The first bits through the table; a longer code, and one at the end of the input, bit by bit.
    uint32_t ahead = 0;
    if (bits_.peek(kTableBits, ahead)) {
      const Step& step = table_[ahead];
      bits_.skip(step.length);
      node = step.node;
    }
    while (!nodes_[node].leaf) node = bits_.bit() ? nodes_[node].one : nodes_[node].zero;
    out = nodes_[node].value;
    return true;
  }

 private:
  struct Node {
    bool leaf = false;
    uint8_t value = 0;
    size_t zero = 0, one = 0;
  };
  // A tree of at most 256 leaves: 511 nodes and depth 256.
  size_t readNode(int depth) {
    if (depth > 256 || nodes_.size() >= 511)
      throw Broken{QStringLiteral("a Huffman tree larger than 256 symbols")};
    const size_t index = nodes_.size();
    nodes_.emplace_back();
    if (bits_.bit() == 0) {
      nodes_[index].leaf = true;
      nodes_[index].value = bits_.byte();
      return index;
    }
    const size_t zero = readNode(depth + 1);
    const size_t one = readNode(depth + 1);
    nodes_[index].zero = zero;
    nodes_[index].one = one;
    return index;
  }
  // For each value of the next kTableBits bits: the node they lead to from the root (a leaf, or
  // an inner node after all of them) and the bits taken to get there.
  static constexpr int kTableBits = 10;
  struct Step {
    uint16_t node = 0;
    uint8_t length = 0;
  };
  void buildTable() {
    table_.resize(size_t{1} << kTableBits);
    for (uint32_t bits = 0; bits < table_.size(); ++bits) {
      size_t node = 0;
      int length = 0;
      while (!nodes_[node].leaf && length < kTableBits)
        node = ((bits >> length++) & 1) != 0 ? nodes_[node].one : nodes_[node].zero;
      table_[bits] = {static_cast<uint16_t>(node), static_cast<uint8_t>(length)};
    }
  }
  BitReader bits_;
  std::vector<Node> nodes_;
  std::vector<Step> table_;
  int64_t left_ = 0;
};

// Run-length decoding: on the fifth equal byte in a row a count (at least 5) follows.
template <typename Source>
class RunDecoder {
 public:
  explicit RunDecoder(Source& source) : source_(source) {}
  bool next(uint8_t& out) {
    if (repeat_ > 0) {
      --repeat_;
      out = previous_;
      return true;
    }
    uint8_t byte;
    if (!source_.next(byte)) return false;
    if (byte != previous_) {
      previous_ = byte;
      count_ = 1;
    } else if (++count_ == kRunLead) {
      uint8_t total;
      if (!source_.next(total)) throw Broken{QStringLiteral("the run-length stage ends inside a run")};
      if (total < kRunLead) throw Broken{QStringLiteral("a run-length count below 5")};
      repeat_ = total - kRunLead;
      count_ = 0;
    }
    out = byte;
    return true;
  }

 private:
  Source& source_;
  uint8_t previous_ = 0;
  int count_ = 0;
  int repeat_ = 0;
};

template <typename Source>
class MoveToFrontDecoder {
 public:
  explicit MoveToFrontDecoder(Source& source) : source_(source) { std::iota(list_.begin(), list_.end(), 0); }
  bool next(uint8_t& out) {
    uint8_t index;
    if (!source_.next(index)) return false;
    out = list_[index];
    std::memmove(list_.data() + 1, list_.data(), index);
    list_[0] = out;
    return true;
  }

 private:
  Source& source_;
  std::array<uint8_t, 256> list_{};
};

// The inverse transform, a block at a time: L, First and Last, then L + 1 bytes.
template <typename Source>
class BlockDecoder {
 public:
  explicit BlockDecoder(Source& source) : source_(source) {}
  bool next(uint8_t& out) {
    if (emitted_ == length_ && !readBlock()) return false;
    out = block_[walk_];
    walk_ = links_[walk_];
    ++emitted_;
    return true;
  }

 private:
  uint8_t pull() {
    uint8_t byte;
    if (!source_.next(byte)) throw Broken{QStringLiteral("a transform block runs past the end of the data")};
    return byte;
  }
  int32_t pull32() {
    uint8_t b[4];
    for (uint8_t& x : b) x = pull();
    return static_cast<int32_t>(le32(b));
  }
  bool readBlock() {
    uint8_t first;
    if (!source_.next(first)) return false;
    uint8_t rest[3] = {pull(), pull(), pull()};
    const uint8_t lengthBytes[4] = {first, rest[0], rest[1], rest[2]};
    const int64_t length = static_cast<int32_t>(le32(lengthBytes));
    const int64_t start = pull32(), last = pull32();
    if (length < 0 || length > kMaxBlock)
      throw Broken{QStringLiteral("a transform block longer than 0x40000 bytes")};
    // The compressor never writes an empty block; a stream of them would cost work for no byte.
    if (length == 0) throw Broken{QStringLiteral("a transform block of no bytes")};
    if (start < 0 || start > length || last < 0 || last > length)
      throw Broken{QStringLiteral("a transform block whose First or Last lies outside it")};
    const size_t size = static_cast<size_t>(length) + 1;
    block_.resize(size);
    for (uint8_t& byte : block_) byte = pull();
    // Symbol counts, the byte at Last standing for the end of the block above every byte.
    std::array<uint32_t, 257> sums{};
    for (size_t i = 0; i < size; ++i) ++sums[i == static_cast<size_t>(last) ? 256 : block_[i]];
    uint32_t total = 0;
    for (uint32_t& sum : sums) total += std::exchange(sum, total);
    links_.resize(size);
    for (size_t i = 0; i < size; ++i)
      links_[sums[i == static_cast<size_t>(last) ? 256 : block_[i]]++] = static_cast<uint32_t>(i);
    // The rows of a transform a compressor wrote form one cycle through every position, and the
    // walk from First ends, after the block's bytes, on the end marker at Last. A flipped bit breaks
    // one or the other; without this the block would decode to other bytes, silently.
    size_t at = static_cast<size_t>(start);
    for (size_t step = 0; step < static_cast<size_t>(length); ++step) {
      at = links_[at];
      if (at == static_cast<size_t>(start))
        throw Broken{QStringLiteral("a transform block whose rows do not form one cycle")};
    }
    if (links_[at] != static_cast<size_t>(start) || at != static_cast<size_t>(last))
      throw Broken{QStringLiteral("a transform block whose rows do not form one cycle")};
    walk_ = static_cast<size_t>(start);
    length_ = static_cast<uint64_t>(length);
    emitted_ = 0;
    return true;
  }
  Source& source_;
  std::vector<uint8_t> block_;
  std::vector<uint32_t> links_;
  size_t walk_ = 0;
  uint64_t length_ = 0, emitted_ = 0;
};

// The stages after the Huffman code, in the order they undo the encoder's, into `sink`.
template <typename Source>
uint64_t drain(Source& source, const Sink& sink, uint64_t maxOutput) {
  MoveToFrontDecoder<Source> moved(source);
  BlockDecoder<MoveToFrontDecoder<Source>> blocks(moved);
  RunDecoder<BlockDecoder<MoveToFrontDecoder<Source>>> runs(blocks);
  std::vector<char> buffer;
  buffer.reserve(64 * 1024);
  uint64_t total = 0;
  uint8_t byte;
  while (runs.next(byte)) {
    if (++total > maxOutput) throw Broken{QStringLiteral("it decodes to more bytes than it may")};
    buffer.push_back(static_cast<char>(byte));
    if (buffer.size() == buffer.capacity()) {
      sink(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  if (!buffer.empty()) sink(buffer.data(), buffer.size());
  return total;
}

// ---- encoding ------------------------------------------------------------------------------

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One block of the run-length stage's output through the transform: L, First and Last, then the
// L + 1 bytes. The positions are sorted as suffixes with the block's end above every byte: the
// complemented block sorted in the usual order and read backwards, then the empty suffix last.
std::vector<uint8_t> transformBlock(const std::vector<uint8_t>& block) {
  const size_t length = block.size();
  std::vector<uint8_t> complement(length);
  for (size_t i = 0; i < length; ++i) complement[i] = static_cast<uint8_t>(255 - block[i]);
  std::vector<saidx_t> suffixes(length);
  divsufsort(complement.data(), suffixes.data(), static_cast<saidx_t>(length));
  std::reverse(suffixes.begin(), suffixes.end());
  suffixes.push_back(static_cast<saidx_t>(length));
  std::vector<uint8_t> out;
  out.reserve(length + 13);
  put32(out, static_cast<uint32_t>(length));
  put32(out, 0);
  put32(out, 0);
  uint32_t first = 0, last = 0;
  for (size_t rank = 0; rank <= length; ++rank) {
    const size_t position = static_cast<size_t>(suffixes[rank]);
    if (position == 1) first = static_cast<uint32_t>(rank);
    if (position == 0) last = static_cast<uint32_t>(rank);
    out.push_back(block[position == 0 ? 0 : position - 1]);
  }
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<uint8_t>(first >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(last >> (8 * i));
  }
  return out;
}

// Bytes kept for a second reading: in memory up to a few blocks, then in an unnamed file.
class Spill {
 public:
  static constexpr size_t kInMemory = 4 * kMaxBlock;
  Spill() = default;
  ~Spill() {
    if (file_) std::fclose(file_);
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  void write(const std::vector<uint8_t>& bytes) {
    if (!file_ && memory_.size() + bytes.size() <= kInMemory) {
      memory_.insert(memory_.end(), bytes.begin(), bytes.end());
      return;
    }
    if (!file_) {
      file_ = std::tmpfile();
      if (!file_) throw errorFromErrno(errno, QStringLiteral("a temporary file for the .uz encoder"), true);
      put(memory_.data(), memory_.size());
      std::vector<uint8_t>().swap(memory_);
    }
    put(bytes.data(), bytes.size());
  }
  // Reads everything back, in order, a piece at a time.
  void readBack(const std::function<void(const uint8_t*, size_t)>& take) {
    if (!file_) {
      take(memory_.data(), memory_.size());
      return;
    }
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
      throw errorFromErrno(errno, QStringLiteral("a temporary file for the .uz encoder"), false);
    std::vector<uint8_t> buffer(kMaxBlock);
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), file_)) take(buffer.data(), n);
    if (std::ferror(file_))
      throw errorFromErrno(EIO, QStringLiteral("a temporary file for the .uz encoder"), false);
  }

 private:
  void put(const uint8_t* data, size_t length) {
    if (length > 0 && std::fwrite(data, 1, length, file_) != length)
      throw errorFromErrno(errno, QStringLiteral("a temporary file for the .uz encoder"), false);
  }
  std::vector<uint8_t> memory_;
  std::FILE* file_ = nullptr;
};

// Bits packed from each byte's lowest bit on, handed to a sink a piece at a time.
class BitWriter {
 public:
  explicit BitWriter(const Sink& sink) : sink_(sink) { out_.reserve(kPiece); }
  // The lowest `count` bits of `bits` (at most 56), the lowest first.
  void put(uint64_t bits, int count) {
    word_ |= bits << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(static_cast<char>(word_ & 0xFF));
      word_ >>= 8;
      used_ -= 8;
    }
    if (out_.size() >= kPiece) flush();
  }
  // The last byte zero-padded, and everything handed on.
  void finish() {
    if (used_ > 0) out_.push_back(static_cast<char>(word_ & 0xFF));
    word_ = 0;
    used_ = 0;
    flush();
  }
  uint64_t written() const { return written_; }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  void flush() {
    if (out_.empty()) return;
    sink_(out_.data(), out_.size());
    written_ += out_.size();
    out_.clear();
  }
  const Sink& sink_;
  std::vector<char> out_;
  uint64_t word_ = 0;
  int used_ = 0;
  uint64_t written_ = 0;
};

// A Huffman code, root first: bit i of the code is the i-th branch taken.
struct Code {
  std::vector<uint64_t> words;  // 56 bits each, the last one partly
  int length = 0;
  void append(int bit) {
    if (length % 56 == 0) words.push_back(0);
    words.back() |= static_cast<uint64_t>(bit) << (length % 56);
    ++length;
  }
};

// The Huffman stage as the game's compressor builds it: leaves in byte order with their counts
// (those of count 0 dropped from the end); the last two items merged again and again, the node
// placed before the first item of a smaller count. Writes the tree and returns each byte's code.
std::array<Code, 256> huffmanTree(const std::array<uint64_t, 256>& counts, BitWriter& bits) {
  struct Node {
    uint64_t count = 0;
    int symbol = -1;  // a leaf's byte
    int zero = -1, one = -1;
  };
  std::vector<Node> nodes(256);
  for (int i = 0; i < 256; ++i) {
    nodes[static_cast<size_t>(i)].symbol = i;
    nodes[static_cast<size_t>(i)].count = counts[static_cast<size_t>(i)];
  }
  std::vector<int> items(256);
  std::iota(items.begin(), items.end(), 0);
  while (items.size() > 1 && nodes[static_cast<size_t>(items.back())].count == 0) items.pop_back();
  while (items.size() > 1) {
    Node node;
    node.zero = items.back();
    items.pop_back();
    node.one = items.back();
    items.pop_back();
    node.count = nodes[static_cast<size_t>(node.zero)].count + nodes[static_cast<size_t>(node.one)].count;
    nodes.push_back(node);
    const auto before = std::find_if(items.begin(), items.end(), [&](int item) {
      return nodes[static_cast<size_t>(item)].count < node.count;
    });
    items.insert(before, static_cast<int>(nodes.size() - 1));
  }
  std::array<Code, 256> codes;
  Code path;
  const std::function<void(int)> walk = [&](int index) {
    const Node& node = nodes[static_cast<size_t>(index)];
    if (node.zero < 0) {
      bits.put(0, 1);
      bits.put(static_cast<uint64_t>(node.symbol), 8);
      codes[static_cast<size_t>(node.symbol)] = path;
      return;
    }
    bits.put(1, 1);
    Code zero = path;
    zero.append(0);
    Code one = path;
    one.append(1);
    std::swap(path, zero);
    walk(node.zero);
    path = std::move(one);
    walk(node.one);
  };
  walk(items.front());
  return codes;
}

void putCode(BitWriter& bits, const Code& code) {
  int left = code.length;
  for (const uint64_t word : code.words) {
    const int count = std::min(left, 56);
    bits.put(word, count);
    left -= count;
  }
}

}  // namespace

// ---- the encoder's state -------------------------------------------------------------------

namespace {
// The run-length stage: a run of up to 255 equal bytes is written as at most five of them, then,
// from five on, its length. "Previous byte" starts as 0 with a run of 0.
struct RunEncoder {
  uint8_t previous = 0;
  int count = 0;
  void add(uint8_t byte, std::vector<uint8_t>& out) {
    if (byte != previous || count == 255) {
      writeRun(out);
      previous = byte;
      count = 0;
    }
    ++count;
  }
  void finish(std::vector<uint8_t>& out) {
    writeRun(out);
    count = 0;
  }
  void writeRun(std::vector<uint8_t>& out) const {
    for (int i = 0; i < std::min(count, kRunLead); ++i) out.push_back(previous);
    if (count >= kRunLead) out.push_back(static_cast<uint8_t>(count));
  }
};
}  // namespace

struct Encoder::State {
  QByteArray name;
  int lanes = 2;
  int32_t signature = kSignature;
  RunEncoder runEncoder;
  std::vector<uint8_t> runs;  // its output not yet cut into a block
  // The blocks being transformed, oldest first: as many at once as there are lanes.
  std::deque<std::future<std::vector<uint8_t>>> transforming;
  // The move-to-front stage across the whole stream (5678: and a second run-length stage), the
  // counts of what comes out, and that output kept for the code.
  std::array<uint8_t, 256> front{};
  RunEncoder secondRuns;
  std::array<uint64_t, 256> counts{};
  uint64_t symbols = 0;
  Spill spill;

  void cutFullBlocks() {
    while (runs.size() >= kMaxBlock) cutBlock(kMaxBlock);
  }
  void cutBlock(size_t length) {
    std::vector<uint8_t> block(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(length));
    runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(length));
    if (lanes == 1) {
      moveToFront(transformBlock(block));
      return;
    }
    // With every lane busy, the oldest block goes on (in order) once its transform is done.
    if (transforming.size() >= static_cast<size_t>(lanes)) takeOldest();
    transforming.push_back(
        std::async(std::launch::async, [cut = std::move(block)] { return transformBlock(cut); }));
  }
  void takeOldest() {
    std::vector<uint8_t> transformed = transforming.front().get();
    transforming.pop_front();
    moveToFront(transformed);
  }
  void takeTransformed() {
    while (!transforming.empty()) takeOldest();
  }
  void moveToFront(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() + 16);
    for (const uint8_t value : data) {
      const uint8_t index =
          static_cast<uint8_t>(std::find(front.begin(), front.end(), value) - front.begin());
      std::memmove(front.data() + 1, front.data(), index);
      front[0] = value;
      if (signature == kSignatureTwoRuns)
        secondRuns.add(index, out);
      else
        out.push_back(index);
    }
    keep(out);
  }
  void keep(const std::vector<uint8_t>& symbolsOut) {
    for (const uint8_t symbol : symbolsOut) ++counts[symbol];
    symbols += symbolsOut.size();
    spill.write(symbolsOut);
  }
};

Encoder::Encoder(const QString& storedName, int lanes, int32_t signature)
    : state_(std::make_unique<State>()) {
  state_->name = storedName.toLatin1();
  state_->lanes = std::max(lanes, 1);
  state_->signature = signature == kSignatureTwoRuns ? kSignatureTwoRuns : kSignature;
  std::iota(state_->front.begin(), state_->front.end(), 0);
  state_->runs.reserve(kMaxBlock + 8);
}

Encoder::~Encoder() = default;

void Encoder::add(const char* data, size_t length) {
  State& s = *state_;
  for (size_t i = 0; i < length; ++i) {
    s.runEncoder.add(static_cast<uint8_t>(data[i]), s.runs);
    if (s.runs.size() >= kMaxBlock) s.cutFullBlocks();
  }
}

uint64_t Encoder::finish(const Sink& sink) {
  State& s = *state_;
  s.runEncoder.finish(s.runs);
  s.cutFullBlocks();
  if (!s.runs.empty()) s.cutBlock(s.runs.size());
  s.takeTransformed();
  if (s.signature == kSignatureTwoRuns) {
    std::vector<uint8_t> last;
    s.secondRuns.finish(last);
    s.keep(last);
  }
  BitWriter bits(sink);
  std::vector<uint8_t> head;
  put32(head, static_cast<uint32_t>(s.signature));
  // The name's length with its NUL as a compact index (a file name has at most 255 bytes).
  const int length = static_cast<int>(std::min<qsizetype>(s.name.size(), 255)) + 1;
  if (length < 64) {
    head.push_back(static_cast<uint8_t>(length));
  } else {
    head.push_back(static_cast<uint8_t>(0x40 | (length & 0x3F)));
    head.push_back(static_cast<uint8_t>(length >> 6));
  }
  s.name.truncate(length - 1);
  head.insert(head.end(), s.name.begin(), s.name.end());
  head.push_back(0);
  put32(head, static_cast<uint32_t>(s.symbols));
  for (const uint8_t byte : head) bits.put(byte, 8);
  const std::array<Code, 256> codes = huffmanTree(s.counts, bits);
  s.spill.readBack([&](const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) putCode(bits, codes[data[i]]);
  });
  bits.finish();
  return bits.written();
}

namespace {
// A stored name of a package: what a redirect serves (maps, code, textures, sounds, music).
bool namesAPackage(const QByteArray& name) {
  const QByteArray lower = name.toLower();
  for (const char* ending : {".u", ".unr", ".utx", ".uax", ".umx"})
    if (lower.endsWith(ending)) return true;
  return false;
}
}  // namespace

Decoded decode(const Source& source, const Sink& sink, uint64_t maxOutput) {
  Decoded decoded;
  try {
    Input input(source);
    decoded.signature = input.i32("signature");
    if (decoded.signature != kSignature && decoded.signature != kSignatureTwoRuns)
      throw Broken{QStringLiteral("not a .uz file (no signature)")};
    // Its length with the closing NUL, as a compact index: six bits, then seven more when the
    // first byte says so; a name has 1 to 255 bytes.
    const uint8_t first = input.byte("stored name");
    int length = first & 0x3F;
    if ((first & 0x40) != 0) {
      const uint8_t second = input.byte("stored name");
      if ((second & 0x80) != 0) throw Broken{QStringLiteral("a stored name of impossible length")};
      length |= (second & 0x7F) << 6;
    }
    if ((first & 0x80) != 0 || length < 2 || length > 256)
      throw Broken{QStringLiteral("a stored name of impossible length")};
    QByteArray name;
    for (int i = 0; i + 1 < length; ++i) {
      const uint8_t c = input.byte("stored name");
      if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
        throw Broken{QStringLiteral("a stored name with a forbidden byte")};
      name.append(static_cast<char>(c));
    }
    if (input.byte("stored name") != 0) throw Broken{QStringLiteral("a stored name without its end")};
    decoded.storedName = QString::fromLatin1(name);
    // What it decodes to must be what its name says: a package begins with the package magic.
    QByteArray head;
    const Sink watched = [&head, &sink](const char* data, size_t length) {
      if (head.size() < 4) head.append(data, static_cast<qsizetype>(std::min<size_t>(length, 4)));
      sink(data, length);
    };
    HuffmanDecoder huffman(input);
    if (decoded.signature == kSignatureTwoRuns) {
      RunDecoder<HuffmanDecoder> runs(huffman);
      decoded.size = drain(runs, watched, maxOutput);
    } else {
      decoded.size = drain(huffman, watched, maxOutput);
    }
    if (namesAPackage(name) && !head.startsWith(QByteArray("\xC1\x83\x2A\x9E", 4)))
      throw Broken{
          QStringLiteral("it does not hold an Unreal package, though its stored name is a package's")};
  } catch (const Broken& broken) {
    decoded.why = broken.what;
  }
  return decoded;
}

Decoded decode(const QByteArray& bytes, const Sink& sink, uint64_t maxOutput) {
  qsizetype at = 0;
  const Source source = [&](char* buffer, size_t capacity) {
    const auto n = std::min<qsizetype>(static_cast<qsizetype>(capacity), bytes.size() - at);
    std::memcpy(buffer, bytes.constData() + at, static_cast<size_t>(n));
    at += n;
    return static_cast<size_t>(n);
  };
  return decode(source, sink, maxOutput);
}

QByteArray encode(const QByteArray& data, const QString& storedName, int32_t signature) {
  Encoder encoder(storedName, 2, signature);
  encoder.add(data.constData(), static_cast<size_t>(data.size()));
  QByteArray out;
  encoder.finish(
      [&out](const char* chunk, size_t length) { out.append(chunk, static_cast<qsizetype>(length)); });
  return out;
}

}  // namespace UzCodec
