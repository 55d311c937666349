#include "corpus.h"

#include <zip.h>

#include <QChar>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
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

// Bytes made the way game packages are: literals drawn from a skewed distribution (palette indexes,
// small numbers, flags), and now and then a repeat of something a little earlier (name tables,
// mesh and texture rows, tracker patterns). `repeatShare` sets how compressible it is: 0.15 gives
// about 2.5:1 under deflate, like maps, textures, sounds and code; 0.04 about 1.4:1, like music
// modules full of samples.
std::vector<uint8_t> gameLikeBytes(uint64_t seed, double repeatShare, size_t size) {
  Rng rng(seed);
  const auto uniform = [&rng] { return static_cast<double>(rng.next() >> 11) / 9007199254740992.0; };
  const auto exponential = [&](double mean) { return -std::log(1.0 - uniform()) * mean; };
  std::vector<double> cumulative(256);
  double sum = 0;
  for (int i = 0; i < 256; ++i) cumulative[i] = sum += 1.0 / (1.0 + i * 0.08);
  std::vector<uint8_t> out;
  out.reserve(size + 256);
  while (out.size() < size) {
    if (out.size() > 64 && uniform() < repeatShare) {
      const size_t distance = std::min<size_t>(out.size(), static_cast<size_t>(exponential(1500)) + 1);
      const size_t length = 3 + static_cast<size_t>(exponential(12));
      const size_t from = out.size() - distance;
      for (size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
    } else {
      const double pick = uniform() * sum;
      out.push_back(static_cast<uint8_t>(std::lower_bound(cumulative.begin(), cumulative.end(), pick) -
                                         cumulative.begin()));
    }
  }
  out.resize(size);
  return out;
}

// 1 MiB pools that entries read from cyclically, each from its own offset. Deflate's window is
// 32 KiB, so the cycle never helps it: the pool's own make-up sets the ratio.
struct Pools {
  std::vector<uint8_t> package;  // about 2.5:1 with deflate
  std::vector<uint8_t> music;    // about 1.4:1
  std::vector<uint8_t> text;
  Pools() : package(gameLikeBytes(7, 0.15, 1 << 20)), music(gameLikeBytes(8, 0.04, 1 << 20)) {
    Rng rng(9);
    const size_t size = 1 << 20;
    text.resize(size);
    const char* words[] = {"map ",  "by ",   "the ",  "author ", "install ",
                           "into ", "your ", "Maps ", "folder\n"};
    for (size_t i = 0; i < size;)
      for (const char* c = words[rng.next() % 9]; *c && i < size; ++c) text[i++] = static_cast<uint8_t>(*c);
  }
  const std::vector<uint8_t>& of(Kind kind) const {
    return kind == Kind::Package ? package : kind == Kind::Music ? music : text;
  }
};

const Pools& pools() {
  static const Pools p;
  return p;
}

// Unreal's compact index: sign and "more" in the first byte with 6 bits of value, then 7 bits a byte.
void putCompact(std::vector<uint8_t>& out, int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -static_cast<int64_t>(value) : value);
  uint8_t first = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | (magnitude & 0x3F));
  magnitude >>= 6;
  out.push_back(static_cast<uint8_t>(first | (magnitude ? 0x40 : 0)));
  while (magnitude) {
    const uint8_t next = static_cast<uint8_t>(magnitude & 0x7F);
    magnitude >>= 7;
    out.push_back(static_cast<uint8_t>(next | (magnitude ? 0x80 : 0)));
  }
}

// The start of an Unreal package: header, GUID, a name table of `fillerNames` names besides its own
// and the packages it imports, the import table and the export table; export data follows in the
// entry. Each filler name is an export of class Engine.Texture, and the package takes the first
// of them from each package it needs, as a map takes its textures: the import check resolves one
// object per need against what that package exports.
std::vector<uint8_t> packageHead(const std::string& own, const std::vector<std::string>& needs,
                                 int fillerNames, uint64_t guidSeed) {
  std::vector<uint8_t> out;
  const auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto at32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::vector<std::string> names{"Core", "Package", "MyLevel", own};
  names.insert(names.end(), needs.begin(), needs.end());
  const int32_t engineName = static_cast<int32_t>(names.size());
  names.insert(names.end(), {"Engine", "Class", "Texture"});
  const int32_t firstFiller = static_cast<int32_t>(names.size());
  for (int i = 0; i < fillerNames; ++i) names.push_back("Object" + std::to_string(i));
  put32(0x9E2A83C1);
  put32(69);  // file version 69, licensee 0
  put32(0x0001);
  for (int i = 0; i < 6; ++i) put32(0);
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(guidSeed >> (i % 8 * 8)));
  put32(1);
  put32(0);
  put32(static_cast<uint32_t>(names.size()));
  at32(12, static_cast<uint32_t>(names.size()));
  at32(16, static_cast<uint32_t>(out.size()));
  for (const std::string& name : names) {
    putCompact(out, static_cast<int32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    put32(0x00070010);
  }
  // Imports: each needed package, Engine and its class Texture, then one texture of each need.
  int32_t imports = 0;
  const auto import = [&](int32_t classPackage, int32_t className, int32_t outer, int32_t name) {
    putCompact(out, classPackage);
    putCompact(out, className);
    put32(static_cast<uint32_t>(outer));
    putCompact(out, name);
    return -(++imports);
  };
  at32(32, static_cast<uint32_t>(out.size()));
  std::vector<int32_t> needRefs;
  for (size_t i = 0; i < needs.size(); ++i) needRefs.push_back(import(0, 1, 0, static_cast<int32_t>(4 + i)));
  const int32_t engine = import(0, 1, 0, engineName);
  const int32_t texture = import(0, engineName + 1, engine, engineName + 2);
  if (fillerNames > 0)
    for (const int32_t need : needRefs) import(engineName, engineName + 2, need, firstFiller);
  at32(28, static_cast<uint32_t>(imports));
  at32(24, static_cast<uint32_t>(out.size()));
  for (int i = 0; i < fillerNames; ++i) {
    putCompact(out, texture);
    putCompact(out, 0);  // super
    put32(0);            // outer: the package
    putCompact(out, firstFiller + i);
    put32(0x00070004);
    putCompact(out, 0);  // no bytes of its own
  }
  at32(20, static_cast<uint32_t>(fillerNames));
  return out;
}

struct Generated {
  std::vector<uint8_t> head;  // served before the generated bytes (a package's header and tables)
  Kind kind = Kind::Package;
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
      while (done < n && g->position + done < g->head.size()) {
        out[done] = g->head[g->position + done];
        ++done;
      }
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
  void add(const std::string& name, Kind kind, uint64_t size, uint64_t start, int level = 6,
           std::vector<uint8_t> head = {}) {
    auto* g = new Generated;
    g->head = std::move(head);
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
  // A file of the machine, as it is on the disk, deflated.
  void addFile(const std::string& name, const QString& file) {
    zip_source_t* source = zip_source_file(archive_, QFile::encodeName(file).constData(), 0, -1);
    if (!source) throw std::runtime_error(zip_strerror(archive_));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(zip_strerror(archive_));
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  void close() {
    if (zip_close(archive_) != 0) throw std::runtime_error(zip_strerror(archive_));
  }

 private:
  zip_t* archive_;
};

}  // namespace

namespace {
// A file of the machine and the game file it stands in for.
struct RealFile {
  QString path;
  uint64_t size;
  const char* folder;  // "System/" and the like, or "" for the archive's top
  const char* ending;
};

// Regular files below `root` whose names match `filters`, between `smallest` and `largest` bytes,
// sorted by path so that the same machine gives the same list.
std::vector<RealFile> filesBelow(const QString& root, const QStringList& filters, uint64_t smallest,
                                 uint64_t largest, const char* folder, const char* ending) {
  std::vector<RealFile> files;
  QDirIterator it(root, filters, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const auto size = static_cast<uint64_t>(info.size());
    if (size >= smallest && size <= largest && info.isReadable())
      files.push_back({info.filePath(), size, folder, ending});
  }
  std::sort(files.begin(), files.end(), [](const RealFile& a, const RealFile& b) { return a.path < b.path; });
  return files;
}

// The file's name as a game file's: letters, digits, "-" and "_".
std::string gameName(const QString& path, int number, const char* ending) {
  QString base = QFileInfo(path).completeBaseName();
  for (QChar& c : base)
    if (!c.isLetterOrNumber() && c != QLatin1Char('-')) c = QLatin1Char('_');
  return QStringLiteral("%1-%2.%3")
      .arg(base.left(40))
      .arg(number)
      .arg(QString::fromUtf8(ending))
      .toStdString();
}
}  // namespace

RealFileSet writeRealFileSet(const QString& folder, int count, uint64_t seed) {
  // Code stands in for packages (maps, code), pictures for textures, documents for maps and
  // localisations for sounds: byte for byte what such files are like, and no two the same.
  std::vector<std::vector<RealFile>> kinds = {
      filesBelow(QStringLiteral("/usr/lib/x86_64-linux-gnu"), {QStringLiteral("*.so*")}, 16 << 10, 6 << 20,
                 "System/", "u"),
      filesBelow(QStringLiteral("/usr/share"), {QStringLiteral("*.png"), QStringLiteral("*.jpg")}, 2 << 10,
                 4 << 20, "Textures/", "utx"),
      filesBelow(QStringLiteral("/usr/share/doc"), {QStringLiteral("*")}, 4 << 10, 2 << 20, "Maps/", "unr"),
      filesBelow(QStringLiteral("/usr/share/locale"), {QStringLiteral("*.mo")}, 4 << 10, 2 << 20, "", "uax"),
  };
  // Of every 20 files: 9 of code, 6 pictures, 3 documents, 2 localisations (where the machine has them).
  const int shares[] = {9, 6, 3, 2};
  const auto kindOfTurn = [&shares](int turn) {
    int slot = turn % 20;
    size_t kind = 0;
    while (slot >= shares[kind]) slot -= shares[kind++];
    return kind;
  };
  Rng rng(seed);
  std::vector<size_t> next(kinds.size(),
                           0);  // where each kind's list is taken up, from a place of the seed's
  for (size_t k = 0; k < kinds.size(); ++k)
    if (!kinds[k].empty()) next[k] = rng.next() % kinds[k].size();
  RealFileSet set;
  int number = 0;
  for (int a = 0; a < count; ++a) {
    const QString path = QDir(folder).filePath(QStringLiteral("real%1.zip").arg(a, 3, 10, QLatin1Char('0')));
    Writer writer(path);
    const uint64_t target = rng.between(5, 25) << 20;
    uint64_t inArchive = 0;
    for (int turn = 0; inArchive < target; ++turn) {
      size_t kind = kindOfTurn(turn);
      if (kinds[kind].empty()) kind = 0;
      if (kinds[kind].empty()) throw std::runtime_error("no files to make the real-file set of");
      const RealFile& file = kinds[kind][next[kind]++ % kinds[kind].size()];
      writer.addFile(std::string(file.folder) + gameName(file.path, ++number, file.ending), file.path);
      inArchive += file.size;
    }
    writer.close();
    set.bytes += inArchive;
    set.archiveBytes += static_cast<uint64_t>(QFileInfo(path).size());
  }
  return set;
}

uint64_t writeAddOnSet(const QString& folder, int count, uint64_t seed) {
  Rng rng(seed);
  uint64_t written = 0;
  for (int a = 0; a < count; ++a) {
    const std::string pack = "Pack" + std::to_string(a);
    const std::string prefix = a % 3 == 0 ? pack + "/" : "";
    const uint64_t total = rng.between(5, 25) * 1000 * 1000;
    Writer zip(QDir(folder).filePath(QString::fromStdString("addon-" + std::to_string(100 + a) + ".zip")));
    // Each package begins as a real one: a map needs the game's code and its pack's textures, sounds
    // and music, which the pack brings; the code needs the game's.
    auto add = [&](const std::string& name, Kind kind, uint64_t size,
                   const std::vector<std::string>& needs = {}) {
      const std::string own = name.substr(0, name.find('.'));
      zip.add(prefix + name, kind, size, rng.next(), 6,
              kind == Kind::Text ? std::vector<uint8_t>() : packageHead(own, needs, 300, rng.next()));
      if (kind != Kind::Text) written += size;
    };
    const int maps = static_cast<int>(rng.between(1, 3));
    for (int m = 0; m < maps; ++m)
      add("DM-" + pack + "-" + std::to_string(m) + ".unr", Kind::Package, total * 40 / 100 / maps,
          {"Engine", "Botpack", pack + "Tex", pack + "Sounds", pack + "Music"});
    add(pack + "Tex.utx", Kind::Package, total * 25 / 100, {"Engine"});
    add(pack + "Music.umx", Kind::Music, total * 15 / 100);
    add(pack + "Sounds.uax", Kind::Package, total * 12 / 100, {"Engine"});
    add(pack + ".u", Kind::Package, total * 7 / 100, {"Engine", "Botpack", "UWindow"});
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
    zip.add("Tex" + std::to_string(10000 + i) + ".utx", Kind::Package, 8192, rng.next());
  zip.close();
}

void writeSmallAddons(const QString& folder, int count, uint64_t seed) {
  Rng rng(seed);
  QDir().mkpath(folder);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(10000 + i);
    Writer zip(QDir(folder).filePath(QString::fromStdString("addon" + n + ".zip")));
    zip.add("DM-Small" + n + ".unr", Kind::Package, 16384, rng.next());
    zip.add("Small" + n + ".utx", Kind::Package, 16384, rng.next());
    zip.close();
  }
}

void writeGameFolder(const QString& folder, int count, uint64_t seed) {
  Rng rng(seed);
  const char* const types[][2] = {
      {"Maps", ".unr"}, {"Textures", ".utx"}, {"Sounds", ".uax"}, {"System", ".u"}};
  for (int i = 0; i < count; ++i) {
    const auto& type = types[i % 4];
    const std::string own = i < 2 ? (i == 0 ? "Core" : "Engine") : "Package" + std::to_string(i);
    const std::string sub = i < 2 ? "System" : type[0];
    const std::string ending = i < 2 ? ".u" : type[1];
    std::vector<std::string> needs{"Core", "Engine"};
    for (int k = 0; k < 3 && i > 2; ++k)
      needs.push_back("Package" + std::to_string(2 + rng.next() % static_cast<uint64_t>(i - 1)));
    std::vector<uint8_t> bytes =
        packageHead(own, needs, 200 + static_cast<int>(rng.next() % 400), rng.next());
    bytes.resize(bytes.size() + 4096 + rng.next() % 60000, 0x5A);  // export data the check never reads
    QDir().mkpath(QDir(folder).filePath(QString::fromStdString(sub)));
    QFile out(QDir(folder).filePath(QString::fromStdString(sub + "/" + own + ending)));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
}

void varyServer(const QString& folder, uint64_t seed) {
  Rng rng(seed);
  const char* const types[][2] = {
      {"Maps", ".unr"}, {"Textures", ".utx"}, {"Sounds", ".uax"}, {"System", ".u"}};
  for (int i = 2; i < 2000; ++i) {
    const auto& type = types[i % 4];
    const QString file =
        QDir(folder).filePath(QStringLiteral("%1/Package%2%3").arg(type[0]).arg(i).arg(type[1]));
    if (i % 10 == 0) {
      QFile::remove(file);
    } else if (i % 50 == 7) {
      const std::vector<uint8_t> bytes =
          packageHead("Package" + std::to_string(i), {"Core", "Engine"}, 200, rng.next());
      QFile out(file);
      if (out.open(QIODevice::WriteOnly))
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
  }
}

void writeBigEntryArchive(const QString& path, uint64_t bytes, uint64_t seed) {
  Writer zip(path);
  zip.add("DM-Enormous.unr", Kind::Package, bytes, seed, 1);
  zip.close();
}

}  // namespace Corpus
