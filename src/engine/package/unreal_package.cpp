#include "engine/package/unreal_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/little_endian.h"
#include "engine/files/file_operations.h"

namespace {
constexpr size_t kHeaderSize = 36;
constexpr int32_t kMaxNameLength = 1024;  // bytes, with the NUL: Unreal's names are far shorter
constexpr size_t kBlock = 64 * 1024;

// Raised inside the reader for a file that is not what it says; turned into `why` at the top.
struct Damaged {
  const char* what;
};

// Reads a file from an offset on, a block at a time, never past its end.
class Cursor {
 public:
  using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t length)>;
  Cursor(ReadAt readAt, uint64_t size, uint64_t offset)
      : readAt_(std::move(readAt)), size_(size), at_(offset) {
    if (offset > size) throw Damaged{"a table outside the file"};
  }
  uint8_t byte() {
    if (at_ >= size_) throw Damaged{"a table runs past the end of the file"};
    if (at_ < blockStart_ || at_ >= blockStart_ + block_.size()) fill();
    return block_[at_++ - blockStart_];
  }
  uint32_t u32() {
    uint8_t b[4];
    for (uint8_t& x : b) x = byte();
    return le32(b);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // Unreal's compact index: sign and "more" in the first byte with 6 bits of value, then up to
  // four bytes of 7 bits each.
  int32_t compactIndex() {
    const uint8_t first = byte();
    int64_t value = first & 0x3F;
    bool more = (first & 0x40) != 0;
    for (int shift = 6; more; shift += 7) {
      if (shift > 27) throw Damaged{"a compact index longer than 5 bytes"};
      const uint8_t next = byte();
      value |= static_cast<int64_t>(next & 0x7F) << shift;
      more = (next & 0x80) != 0;
    }
    if (value > INT32_MAX) throw Damaged{"a compact index out of range"};
    return static_cast<int32_t>((first & 0x80) ? -value : value);
  }
  uint64_t remaining() const { return size_ - std::min(at_, size_); }
  uint64_t at() const { return at_; }

 private:
  void fill() {
    blockStart_ = at_;
    block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - at_)));
    if (!readAt_(at_, block_.data(), block_.size())) throw Damaged{"the file cannot be read"};
  }
  ReadAt readAt_;
  uint64_t size_;
  uint64_t at_;
  uint64_t blockStart_ = 0;
  std::vector<uint8_t> block_;
};

QString nameText(const QByteArray& bytes) {
  // Names are 8-bit text on the game's own system: Latin-1 maps each byte.
  return QString::fromLatin1(bytes);
}

// The package's GUID: in the header from file version 68 on; before, the last entry of its
// heritage table (the GUIDs of the versions it descends from, its own last). None when an old
// package has an empty heritage table.
std::optional<std::array<uint8_t, 16>> readGuid(const Cursor::ReadAt& readAt, uint64_t size, uint16_t version,
                                                uint8_t* header) {
  std::array<uint8_t, 16> guid{};
  if (version >= 68) {
    if (size < kHeaderSize + 16 || !readAt(kHeaderSize, header + kHeaderSize, 16)) throw Damaged{"no GUID"};
    std::memcpy(guid.data(), header + kHeaderSize, guid.size());
    return guid;
  }
  uint8_t heritage[8];
  if (size < kHeaderSize + 8 || !readAt(kHeaderSize, heritage, 8)) throw Damaged{"no heritage table"};
  const int64_t count = static_cast<int32_t>(le32(heritage));
  const int64_t offset = static_cast<int32_t>(le32(heritage + 4));
  if (count < 0 || offset < 0 || static_cast<uint64_t>(offset) > size ||
      static_cast<uint64_t>(count) > (size - offset) / 16)
    throw Damaged{"a heritage table larger than the file"};
  if (count == 0) return std::nullopt;
  if (!readAt(static_cast<uint64_t>(offset + (count - 1) * 16), guid.data(), guid.size()))
    throw Damaged{"the file cannot be read"};
  return guid;
}

// An entry of the export table: what the object's path and class are made of.
struct ExportRow {
  int32_t classRef;  // 0: a class; below 0: import -classRef-1; above: export classRef-1
  int32_t outer;     // 0: none; above 0: export outer-1
  int32_t objectName;
};

// Walks the export table: every entry within the file, and every object's bytes too. A package cut
// short (a download that stopped) loses its tables first, as the game writes them last.
std::vector<ExportRow> readExports(const Cursor::ReadAt& readAt, uint64_t size, int32_t count,
                                   uint64_t offset) {
  std::vector<ExportRow> rows;
  Cursor exports(readAt, size, offset);
  for (int32_t i = 0; i < count; ++i) {
    ExportRow& row = rows.emplace_back();
    row.classRef = exports.compactIndex();
    exports.compactIndex();  // super
    row.outer = exports.i32();
    row.objectName = exports.compactIndex();
    exports.u32();  // object flags
    const int32_t serialSize = exports.compactIndex();
    if (serialSize < 0) throw Damaged{"an object of negative size"};
    if (exports.at() - offset > UnrealPackage::kMaxTableBytes) throw Damaged{"too large a table"};
    if (serialSize == 0) continue;
    const int32_t serialOffset = exports.compactIndex();
    if (serialOffset < 0 || static_cast<uint64_t>(serialOffset) + static_cast<uint64_t>(serialSize) > size)
      throw Damaged{"an object runs past the end of the file"};
  }
  return rows;
}

struct ImportRow {
  int32_t className;
  int32_t outer;  // 0: none (a package); below 0: import -outer-1
  int32_t objectName;
};

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr int kMaxDepth = 64;  // real packages nest a few groups deep

// FNV-1a over folded text, from `hash` on: the same on every run, so keys compare across packages.
uint64_t hashOn(uint64_t hash, const QString& text) {
  for (const QChar c : text.toCaseFolded()) hash = (hash ^ c.unicode()) * kFnvPrime;
  return hash;
}
uint64_t hashOn(uint64_t hash, char16_t unit) { return (hash ^ unit) * kFnvPrime; }

// The imports' outers, as indices into the import table (-1: a package at the top; -2: something
// else, which is no path).
int64_t importOuter(const std::vector<ImportRow>& imports, size_t i) {
  const int32_t outer = imports[i].outer;
  if (outer == 0) return -1;
  if (outer > 0 || static_cast<uint64_t>(-static_cast<int64_t>(outer)) > imports.size()) return -2;
  return -static_cast<int64_t>(outer) - 1;
}

// An import's path from its package down ("FooTex.Wall.Brick"): empty when the chain leaves the
// table, goes round or runs too deep.
QStringList importChain(const std::vector<ImportRow>& imports, const std::vector<QString>& names, size_t i) {
  QStringList chain;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    chain.prepend(names[static_cast<size_t>(imports[i].objectName)]);
    const int64_t outer = importOuter(imports, i);
    if (outer == -1) return chain;
    if (outer < 0) return {};
    i = static_cast<size_t>(outer);
  }
  return {};
}

// The hash of each export's path below the package, each computed once from its outer's (none
// where the chain leaves the table, goes round or runs too deep): linear in the table, whatever
// the nesting a file declares.
std::vector<std::optional<uint64_t>> exportPathHashes(const std::vector<ExportRow>& exports,
                                                      const std::vector<QString>& names) {
  std::vector<std::optional<uint64_t>> hashes(exports.size());
  std::vector<bool> done(exports.size(), false);
  const auto nameOf = [&](size_t i) {
    const int32_t name = exports[i].objectName;
    return name >= 0 && static_cast<size_t>(name) < names.size() ? names[static_cast<size_t>(name)]
                                                                 : QString();
  };
  std::vector<size_t> chain;
  for (size_t start = 0; start < exports.size(); ++start) {
    // Up to the first export already known, or the top.
    chain.clear();
    size_t i = start;
    bool broken = false;
    while (!done[i]) {
      chain.push_back(i);
      const int32_t outer = exports[i].outer;
      if (outer == 0) break;
      if (outer < 0 || static_cast<size_t>(outer) > exports.size() || chain.size() > kMaxDepth) {
        broken = true;
        break;
      }
      i = static_cast<size_t>(outer) - 1;
      if (std::find(chain.begin(), chain.end(), i) != chain.end()) {
        broken = true;
        break;
      }
    }
    // Then down again, each from its outer's.
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
      const size_t k = *at;
      done[k] = true;
      if (broken) continue;
      const int32_t outer = exports[k].outer;
      if (outer == 0) {
        hashes[k] = hashOn(kFnvStart, nameOf(k));
      } else if (const auto& parent = hashes[static_cast<size_t>(outer) - 1]) {
        hashes[k] = hashOn(hashOn(*parent, u'.'), nameOf(k));
      }
    }
  }
  return hashes;
}

void keepObjects(UnrealPackage& package, const std::vector<ImportRow>& imports,
                 const std::vector<ExportRow>& exports, const std::vector<QString>& names) {
  uint64_t kept = 0;  // characters of the object imports' paths: bounded as a table is
  for (size_t i = 0; i < imports.size(); ++i) {
    const QString& className = names[static_cast<size_t>(imports[i].className)];
    if (className.compare(QLatin1String("Package"), Qt::CaseInsensitive) == 0) {
      if (imports[i].outer == 0) package.packageImports << names[static_cast<size_t>(imports[i].objectName)];
      continue;
    }
    QStringList chain = importChain(imports, names, i);
    if (chain.size() < 2) continue;
    const QString top = chain.takeFirst();
    UnrealPackage::ObjectImport& import = package.objectImports.emplace_back(
        UnrealPackage::ObjectImport{top, chain.join(QLatin1Char('.')), className});
    kept += static_cast<uint64_t>(import.package.size() + import.path.size());
    if (kept > UnrealPackage::kMaxTableBytes) throw Damaged{"too large a table"};
  }
  const std::vector<std::optional<uint64_t>> paths = exportPathHashes(exports, names);
  for (size_t i = 0; i < exports.size(); ++i) {
    const int32_t ref = exports[i].classRef;
    QString className;
    if (ref == 0)
      className = QStringLiteral("Class");
    else if (ref < 0 && static_cast<uint64_t>(-static_cast<int64_t>(ref)) <= imports.size())
      className =
          names[static_cast<size_t>(imports[static_cast<size_t>(-static_cast<int64_t>(ref) - 1)].objectName)];
    else if (ref > 0 && static_cast<size_t>(ref) <= exports.size() && exports[ref - 1].objectName >= 0 &&
             static_cast<size_t>(exports[ref - 1].objectName) < names.size())
      className = names[static_cast<size_t>(exports[ref - 1].objectName)];
    if (paths[i] && !className.isEmpty())
      package.exportKeys.push_back(hashOn(hashOn(*paths[i], u'\uFFFF'), className));
  }
  std::sort(package.exportKeys.begin(), package.exportKeys.end());
}

UnrealPackage parse(const Cursor::ReadAt& readAt, uint64_t size) {
  uint8_t header[kHeaderSize + 16];
  if (size < kHeaderSize || !readAt(0, header, kHeaderSize)) throw Damaged{"not a package"};
  if (le32(header) != UnrealPackage::kTag) throw Damaged{"not a package"};
  UnrealPackage package;
  package.version = le16(header + 4);
  package.licensee = le16(header + 6);
  package.flags = le32(header + 8);
  const int32_t nameCount = static_cast<int32_t>(le32(header + 12));
  const int64_t nameOffset = static_cast<int32_t>(le32(header + 16));
  const int32_t importCount = static_cast<int32_t>(le32(header + 28));
  const int64_t importOffset = static_cast<int32_t>(le32(header + 32));
  if (nameCount < 0 || importCount < 0 || nameOffset < 0 || importOffset < 0)
    throw Damaged{"a negative count or offset"};
  // Each name takes at least 5 bytes, each import at least 7: a count the file cannot hold is a lie.
  if (static_cast<uint64_t>(nameOffset) > size || static_cast<uint64_t>(nameCount) > (size - nameOffset) / 5)
    throw Damaged{"a name table larger than the file"};
  if (static_cast<uint64_t>(importOffset) > size ||
      static_cast<uint64_t>(importCount) > (size - importOffset) / 7)
    throw Damaged{"an import table larger than the file"};
  const int32_t exportCount = static_cast<int32_t>(le32(header + 20));
  const int64_t exportOffset = static_cast<int32_t>(le32(header + 24));
  // Each export takes at least 12 bytes.
  if (exportCount < 0 || exportOffset < 0 || static_cast<uint64_t>(exportOffset) > size ||
      static_cast<uint64_t>(exportCount) > (size - exportOffset) / 12)
    throw Damaged{"an export table larger than the file"};
  package.guid = readGuid(readAt, size, package.version, header);

  if (nameCount > UnrealPackage::kMaxNames || importCount > UnrealPackage::kMaxImports)
    throw Damaged{"too large a table"};
  package.nameCount = nameCount;
  package.importCount = importCount;

  const auto checkedIndex = [nameCount](int32_t index) {
    if (index < 0 || index >= nameCount) throw Damaged{"a name index outside the name table"};
    return index;
  };
  std::vector<ImportRow> importRows;
  Cursor imports(readAt, size, static_cast<uint64_t>(importOffset));
  for (int32_t i = 0; i < importCount; ++i) {
    checkedIndex(imports.compactIndex());  // the class's package
    ImportRow& row = importRows.emplace_back();
    row.className = checkedIndex(imports.compactIndex());
    row.outer = imports.i32();
    row.objectName = checkedIndex(imports.compactIndex());
  }
  if (imports.at() - static_cast<uint64_t>(importOffset) > UnrealPackage::kMaxTableBytes)
    throw Damaged{"too large a table"};

  std::vector<QString> names(static_cast<size_t>(nameCount));
  Cursor table(readAt, size, static_cast<uint64_t>(nameOffset));
  QByteArray name;
  for (int32_t i = 0; i < nameCount; ++i) {
    name.clear();
    if (package.version >= 64) {
      const int32_t length = table.compactIndex();
      if (length < 1 || length > kMaxNameLength) throw Damaged{"a name of impossible length"};
      if (static_cast<uint64_t>(length) > table.remaining())
        throw Damaged{"a name runs past the end of the file"};
      for (int32_t k = 0; k < length; ++k) name.append(static_cast<char>(table.byte()));
      if (!name.endsWith('\0')) throw Damaged{"a name without its end"};
      name.chop(1);
    } else {
      for (uint8_t c = table.byte(); c != 0; c = table.byte()) {
        if (name.size() >= kMaxNameLength) throw Damaged{"a name of impossible length"};
        name.append(static_cast<char>(c));
      }
    }
    table.u32();  // the name's object flags
    if (table.at() - static_cast<uint64_t>(nameOffset) > UnrealPackage::kMaxTableBytes)
      throw Damaged{"too large a table"};
    names[static_cast<size_t>(i)] = nameText(name);
  }
  keepObjects(package, importRows,
              readExports(readAt, size, exportCount, static_cast<uint64_t>(exportOffset)), names);
  return package;
}

std::optional<UnrealPackage> parseOrSay(const Cursor::ReadAt& readAt, uint64_t size, QString* why) {
  try {
    return parse(readAt, size);
  } catch (const Damaged& damaged) {
    if (why) *why = QString::fromUtf8(damaged.what);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    // Within the limits above this should not happen; if memory runs short all the same, this
    // package is refused and the program goes on.
    if (why) *why = QStringLiteral("too large a table");
    return std::nullopt;
  }
}
}  // namespace

QStringList UnrealPackage::neededPackages(const QString& ownName) const {
  QSet<QString> seen;
  QStringList needed;
  for (const QString& name : packageImports) {
    if (name.compare(ownName, Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("MyLevel"), Qt::CaseInsensitive) == 0)
      continue;
    if (seen.contains(name.toCaseFolded())) continue;
    seen.insert(name.toCaseFolded());
    needed << name;
  }
  std::sort(needed.begin(), needed.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return needed;
}

QString UnrealPackage::guidText() const {
  if (!guid) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(guid->data()), 16).toHex().toUpper());
}

std::vector<UnrealPackage::ObjectImport> UnrealPackage::importsFromOthers(const QString& ownName) const {
  std::vector<ObjectImport> others;
  for (const ObjectImport& import : objectImports)
    if (import.package.compare(ownName, Qt::CaseInsensitive) != 0 &&
        import.package.compare(QLatin1String("MyLevel"), Qt::CaseInsensitive) != 0)
      others.push_back(import);
  return others;
}

uint64_t UnrealPackage::exportKey(const QString& path, const QString& className) {
  // The hash keepObjects() gives an export: its path, group by group, then its class.
  return hashOn(hashOn(hashOn(kFnvStart, path), u'\uFFFF'), className);
}

bool UnrealPackage::exportsObject(const QString& path, const QString& className) const {
  return std::binary_search(exportKeys.begin(), exportKeys.end(), exportKey(path, className));
}

std::optional<UnrealPackage> UnrealPackageReader::read(const QString& path, QString* why) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (why) *why = QStringLiteral("cannot be read");
    return std::nullopt;
  }
  const auto readAt = [fd](uint64_t offset, void* buffer, size_t length) {
    return FileOperations::readAt(fd, offset, buffer, length);
  };
  std::optional<UnrealPackage> package = parseOrSay(readAt, static_cast<uint64_t>(info.st_size), why);
  ::close(fd);
  return package;
}

std::optional<UnrealPackage> UnrealPackageReader::fromBytes(const QByteArray& bytes, QString* why) {
  const auto readAt = [&bytes](uint64_t offset, void* buffer, size_t length) {
    if (offset > static_cast<uint64_t>(bytes.size()) || length > static_cast<uint64_t>(bytes.size()) - offset)
      return false;
    std::memcpy(buffer, bytes.constData() + offset, length);
    return true;
  };
  return parseOrSay(readAt, static_cast<uint64_t>(bytes.size()), why);
}

std::optional<UnrealPackage> UnrealPackageReader::fromRanges(const ReadAt& readAt, uint64_t size,
                                                             QString* why) {
  return parseOrSay(readAt, size, why);
}

bool UnrealPackageReader::isPackageName(const QString& name) {
  for (const char* ending : {".u", ".unr", ".utx", ".uax", ".umx"})
    if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) return true;
  return false;
}

StreamedPackage::StreamedPackage(uint64_t size) : size_(size) {}

void StreamedPackage::take(const char* data, size_t length) {
  const uint64_t start = at_;
  at_ += length;
  if (placed_) {
    keep(start, data, length);
    return;
  }
  pending_.append(data, static_cast<qsizetype>(length));
  if (static_cast<size_t>(pending_.size()) < kHeaderSize + 8 && at_ < size_) return;
  placeRanges();
  keep(0, pending_.constData(), static_cast<size_t>(pending_.size()));
  pending_ = QByteArray();
}

// The header, and each table from its offset on for as much as the reader may read of it.
void StreamedPackage::placeRanges() {
  placed_ = true;
  ranges_.push_back({0, std::min<uint64_t>(size_, kHeaderSize + 16), {}});
  if (static_cast<size_t>(pending_.size()) < kHeaderSize) return;
  const auto* header = reinterpret_cast<const uint8_t*>(pending_.constData());
  // The name, export and import tables; before file version 68 also the heritage table, whose
  // offset follows the header (the last bytes that tell where a table is).
  std::vector<int64_t> offsets;
  for (const int at : {16, 24, 32}) offsets.push_back(static_cast<int32_t>(le32(header + at)));
  if (le16(header + 4) < 68) {
    if (static_cast<size_t>(pending_.size()) < kHeaderSize + 8) return;
    offsets.push_back(static_cast<int32_t>(le32(header + kHeaderSize + 4)));
  }
  for (const int64_t offset : offsets) {
    if (offset < 0 || static_cast<uint64_t>(offset) >= size_) continue;
    const uint64_t begin = static_cast<uint64_t>(offset);
    Range& range =
        ranges_.emplace_back(Range{begin, std::min(size_, begin + UnrealPackage::kMaxTableBytes), {}});
    range.bytes.reserve(static_cast<qsizetype>(range.end - range.begin));  // no doubling on the way
  }
}

void StreamedPackage::keep(uint64_t start, const char* data, size_t length) {
  for (Range& range : ranges_) {
    const uint64_t from = std::max(start, range.begin + static_cast<uint64_t>(range.bytes.size()));
    const uint64_t to = std::min(start + length, range.end);
    if (from < to && from == range.begin + static_cast<uint64_t>(range.bytes.size()))
      range.bytes.append(data + (from - start), static_cast<qsizetype>(to - from));
  }
}

std::optional<UnrealPackage> StreamedPackage::finish(QString* why) const {
  const auto readAt = [this](uint64_t offset, void* buffer, size_t length) {
    for (const Range& range : ranges_)
      if (offset >= range.begin &&
          offset + length <= range.begin + static_cast<uint64_t>(range.bytes.size())) {
        std::memcpy(buffer, range.bytes.constData() + (offset - range.begin), length);
        return true;
      }
    // Within the file but past what is kept of a table: more than a package's table may hold.
    if (offset + length <= at_) throw Damaged{"too large a table"};
    return false;
  };
  return parseOrSay(readAt, size_, why);
}
