#include "engine/archive/uz_codec.h"

#include <divsufsort.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/archive/little_endian.h"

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
  explicit Input(const QByteArray& bytes)
      : data_(reinterpret_cast<const uint8_t*>(bytes.constData())), size_(bytes.size()) {}
  uint8_t byte(const char* stage) {
    if (at_ >= size_)
      throw Broken{QStringLiteral("the %1 runs past the end of the file").arg(QLatin1String(stage))};
    return data_[at_++];
  }
  int32_t i32(const char* stage) {
    uint8_t b[4];
    for (uint8_t& x : b) x = byte(stage);
    return static_cast<int32_t>(le32(b));
  }
  size_t at() const { return at_; }
  size_t size() const { return static_cast<size_t>(size_); }

 private:
  const uint8_t* data_;
  qsizetype size_;
  size_t at_ = 0;
};

// Bits packed from each byte's lowest bit on.
class BitReader {
 public:
  BitReader(Input& input) : input_(input) {}
  int bit() {
    if (left_ == 0) {
      current_ = input_.byte("Huffman code");
      left_ = 8;
    }
    const int value = current_ & 1;
    current_ >>= 1;
    --left_;
    return value;
  }
  uint8_t byte() {
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint8_t>(bit() << i);
    return value;
  }

 private:
  Input& input_;
  uint8_t current_ = 0;
  int left_ = 0;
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
  }
  bool next(uint8_t& out) {
    if (left_ == 0) return false;
    --left_;
    size_t node = 0;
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
  BitReader bits_;
  std::vector<Node> nodes_;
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

std::vector<uint8_t> runEncode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() + in.size() / 64 + 16);
  uint8_t previous = 0;
  int count = 0;
  const auto emitRun = [&out](uint8_t byte, int n) {
    for (int i = 0; i < std::min(n, kRunLead); ++i) out.push_back(byte);
    if (n >= kRunLead) out.push_back(static_cast<uint8_t>(n));
  };
  for (const uint8_t byte : in) {
    if (byte != previous || count == 255) {
      emitRun(previous, count);
      previous = byte;
      count = 0;
    }
    ++count;
  }
  emitRun(previous, count);
  return out;
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each block's positions sorted as suffixes, the block's end above every byte: the complemented
// block sorted in the usual order and read backwards, then the empty suffix last.
std::vector<uint8_t> blockEncode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() + (in.size() / kMaxBlock + 1) * 13);
  std::vector<uint8_t> complement;
  std::vector<saidx_t> suffixes;
  for (size_t begin = 0; begin < in.size(); begin += kMaxBlock) {
    const size_t length = std::min<size_t>(kMaxBlock, in.size() - begin);
    const uint8_t* block = in.data() + begin;
    complement.resize(length);
    for (size_t i = 0; i < length; ++i) complement[i] = static_cast<uint8_t>(255 - block[i]);
    suffixes.resize(length);
    divsufsort(complement.data(), suffixes.data(), static_cast<saidx_t>(length));
    std::reverse(suffixes.begin(), suffixes.end());
    suffixes.push_back(static_cast<saidx_t>(length));
    uint32_t first = 0, last = 0;
    put32(out, static_cast<uint32_t>(length));
    const size_t header = out.size();
    put32(out, 0);
    put32(out, 0);
    for (size_t rank = 0; rank <= length; ++rank) {
      const size_t position = static_cast<size_t>(suffixes[rank]);
      if (position == 1) first = static_cast<uint32_t>(rank);
      if (position == 0) last = static_cast<uint32_t>(rank);
      out.push_back(block[position == 0 ? 0 : position - 1]);
    }
    for (int i = 0; i < 4; ++i) {
      out[header + i] = static_cast<uint8_t>(first >> (8 * i));
      out[header + 4 + i] = static_cast<uint8_t>(last >> (8 * i));
    }
  }
  return out;
}

void moveToFrontEncode(std::vector<uint8_t>& data) {
  std::array<uint8_t, 256> list{};
  std::iota(list.begin(), list.end(), 0);
  for (uint8_t& byte : data) {
    const uint8_t value = byte;
    const uint8_t index = static_cast<uint8_t>(std::find(list.begin(), list.end(), value) - list.begin());
    std::memmove(list.data() + 1, list.data(), index);
    list[0] = value;
    byte = index;
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void bit(int value) {
    if (used_ == 0) out_.push_back(0);
    out_.back() = static_cast<uint8_t>(out_.back() | (value << used_));
    used_ = (used_ + 1) % 8;
  }

 private:
  std::vector<uint8_t>& out_;
  int used_ = 0;
};

// The Huffman stage as the game's compressor builds it: leaves in byte order with their counts
// (those of count 0 dropped from the end); the last two items merged again and again, the node
// placed before the first item of a smaller count.
void huffmanEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  struct Node {
    uint64_t count = 0;
    int symbol = -1;  // a leaf's byte
    int zero = -1, one = -1;
  };
  std::vector<Node> nodes(256);
  for (int i = 0; i < 256; ++i) nodes[static_cast<size_t>(i)].symbol = i;
  for (const uint8_t byte : in) ++nodes[byte].count;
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
  // Each byte's code, root first.
  std::array<std::vector<int>, 256> codes;
  std::vector<int> path;
  put32(out, static_cast<uint32_t>(in.size()));
  BitWriter bits(out);
  const std::function<void(int)> walk = [&](int index) {
    const Node& node = nodes[static_cast<size_t>(index)];
    if (node.zero < 0) {
      bits.bit(0);
      for (int i = 0; i < 8; ++i) bits.bit((node.symbol >> i) & 1);
      codes[static_cast<size_t>(node.symbol)] = path;
      return;
    }
    bits.bit(1);
    path.push_back(0);
    walk(node.zero);
    path.back() = 1;
    walk(node.one);
    path.pop_back();
  };
  walk(items.front());
  for (const uint8_t byte : in)
    for (const int bit : codes[byte]) bits.bit(bit);
}

}  // namespace

Decoded decode(const QByteArray& bytes, const Sink& sink, uint64_t maxOutput) {
  Decoded decoded;
  try {
    Input input(bytes);
    decoded.signature = input.i32("signature");
    if (decoded.signature != kSignature && decoded.signature != kSignatureTwoRuns)
      throw Broken{QStringLiteral("not a .uz file (no signature)")};
    const uint8_t length = input.byte("stored name");
    if (length < 1 || length > 0x3F) throw Broken{QStringLiteral("a stored name of impossible length")};
    QByteArray name;
    for (int i = 0; i + 1 < length; ++i) {
      const uint8_t c = input.byte("stored name");
      if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
        throw Broken{QStringLiteral("a stored name with a forbidden byte")};
      name.append(static_cast<char>(c));
    }
    if (input.byte("stored name") != 0) throw Broken{QStringLiteral("a stored name without its end")};
    decoded.storedName = QString::fromLatin1(name);
    HuffmanDecoder huffman(input);
    if (decoded.signature == kSignatureTwoRuns) {
      RunDecoder<HuffmanDecoder> runs(huffman);
      decoded.size = drain(runs, sink, maxOutput);
    } else {
      decoded.size = drain(huffman, sink, maxOutput);
    }
  } catch (const Broken& broken) {
    decoded.why = broken.what;
  }
  return decoded;
}

QByteArray encode(const QByteArray& data, const QString& storedName) {
  const std::vector<uint8_t> in(data.begin(), data.end());
  std::vector<uint8_t> transformed = blockEncode(runEncode(in));
  moveToFrontEncode(transformed);
  std::vector<uint8_t> out;
  put32(out, static_cast<uint32_t>(kSignature));
  const QByteArray name = storedName.toLatin1();
  out.push_back(static_cast<uint8_t>(name.size() + 1));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  huffmanEncode(transformed, out);
  return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

}  // namespace UzCodec
