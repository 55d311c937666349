#include "corpus.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Corpus {
namespace {

struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
  uint64_t between(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
};

// 1 MiB pools that entries read from cyclically, each from its own offset. Deflate's window is
// 32 KiB, so the cycle never helps it: the pool's own make-up sets the ratio.
struct Pools {
  std::vector<uint8_t> compressible;  // about 2:1 with deflate
  std::vector<uint8_t> random;        // barely compressible
  std::vector<uint8_t> text;
  Pools() {
    Rng rng(7);
    const size_t size = 1 << 20;
    compressible.resize(size);
    random.resize(size);
    text.resize(size);
    for (size_t i = 0; i < size; ++i) random[i] = static_cast<uint8_t>(rng.next());
    // Half of every 256 bytes is noise, the other half a slowly changing pattern.
    for (size_t i = 0; i < size; ++i)
      compressible[i] =
          (i & 0xFF) < 128 ? static_cast<uint8_t>(rng.next()) : static_cast<uint8_t>((i >> 8) & 0x3F);
    const char* words[] = {"map ",  "by ",   "the ",  "author ", "install ",
                           "into ", "your ", "Maps ", "folder\n"};
    for (size_t i = 0, w = 0; i < size; ++w)
      for (const char* c = words[rng.next() % 9]; *c && i < size; ++c) text[i++] = static_cast<uint8_t>(*c);
  }
  const std::vector<uint8_t>& of(Kind kind) const {
    return kind == Kind::Compressible ? compressible : kind == Kind::Random ? random : text;
  }
};

const Pools& pools() {
  static const Pools p;
  return p;
}

struct Generated {
  Kind kind = Kind::Compressible;
  uint64_t size = 0;
  uint64_t start = 0;
  uint64_t position = 0;
  zip_error_t error;
};

zip_int64_t generate(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* g = static_cast<Generated*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      g->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::vector<uint8_t>& pool = pools().of(g->kind);
      zip_uint64_t n = std::min<zip_uint64_t>(length, g->size - g->position);
      auto* out = static_cast<uint8_t*>(data);
      zip_uint64_t done = 0;
      while (done < n) {
        const size_t at = (g->start + g->position + done) % pool.size();
        const size_t chunk = std::min<size_t>(n - done, pool.size() - at);
        std::memcpy(out + done, pool.data() + at, chunk);
        done += chunk;
      }
      g->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = g->size;
      st->mtime = 1700000000;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&g->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&g->error);
      delete g;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&g->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

class Writer {
 public:
  explicit Writer(const QString& path) {
    int error = 0;
    archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive_) throw std::runtime_error("cannot create " + path.toStdString());
  }
  void add(const std::string& name, Kind kind, uint64_t size, uint64_t start, int level = 6) {
    auto* g = new Generated;
    g->kind = kind;
    g->size = size;
    g->start = start;
    zip_error_init(&g->error);
    zip_source_t* source = zip_source_function(archive_, generate, g);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(zip_strerror(archive_));
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
  }
  void close() {
    if (zip_close(archive_) != 0) throw std::runtime_error(zip_strerror(archive_));
  }

 private:
  zip_t* archive_;
};

}  // namespace

uint64_t writeAddOnSet(const QString& folder, int count, uint64_t seed) {
  Rng rng(seed);
  uint64_t written = 0;
  for (int a = 0; a < count; ++a) {
    const std::string pack = "Pack" + std::to_string(a);
    const std::string prefix = a % 3 == 0 ? pack + "/" : "";
    const uint64_t total = rng.between(5, 25) * 1000 * 1000;
    Writer zip(QDir(folder).filePath(QString::fromStdString("addon-" + std::to_string(100 + a) + ".zip")));
    auto add = [&](const std::string& name, Kind kind, uint64_t size) {
      zip.add(prefix + name, kind, size, rng.next());
      if (kind != Kind::Text) written += size;
    };
    const int maps = static_cast<int>(rng.between(1, 3));
    for (int m = 0; m < maps; ++m)
      add("DM-" + pack + "-" + std::to_string(m) + ".unr", Kind::Compressible, total * 40 / 100 / maps);
    add(pack + "Tex.utx", Kind::Compressible, total * 25 / 100);
    add(pack + "Music.umx", Kind::Random, total * 15 / 100);
    add(pack + "Sounds.uax", Kind::Compressible, total * 12 / 100);
    add(pack + ".u", Kind::Compressible, total * 7 / 100);
    add(pack + ".int", Kind::Text, total / 100);
    written += total / 100;  // voice packs are installed too
    add("ReadMe-" + pack + ".txt", Kind::Text, 4000);
    zip.close();
  }
  return written;
}

void writeSameTypeArchive(const QString& path, int entries, uint64_t seed) {
  Rng rng(seed);
  Writer zip(path);
  for (int i = 0; i < entries; ++i)
    zip.add("Tex" + std::to_string(10000 + i) + ".utx", Kind::Compressible, 8192, rng.next());
  zip.close();
}

void writeBigEntryArchive(const QString& path, uint64_t bytes, uint64_t seed) {
  Writer zip(path);
  zip.add("DM-Enormous.unr", Kind::Compressible, bytes, seed, 1);
  zip.close();
}

}  // namespace Corpus
