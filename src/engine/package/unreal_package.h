#pragma once

#include <QByteArray>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What a check needs of an Unreal package (.u .unr .utx .uax .umx): its header, its GUID (the
// version identity a client and a server must share), and which packages it imports. Read from
// the file's header and its name, import and export tables only, every count and offset checked
// against the file's size before use. What it keeps is bounded whatever a file declares: never
// more than kMaxNames names or kMaxImports imports (a larger table makes the file "not a readable
// package"), and each export as a hash.
struct UnrealPackage {
  static constexpr uint32_t kTag = 0x9E2A83C1;
  // Package flags of interest.
  static constexpr uint32_t kAllowDownload = 0x0001;
  static constexpr uint32_t kClientOptional = 0x0002;
  static constexpr uint32_t kServerSideOnly = 0x0004;

  // The most names and imports a package may have (the game's largest have some tens of
  // thousands), and the most bytes its name table and its import table may each take.
  static constexpr int32_t kMaxNames = 1 << 20;
  static constexpr int32_t kMaxImports = 1 << 20;
  static constexpr uint64_t kMaxTableBytes = 8 * 1024 * 1024;

  uint16_t version = 0;
  uint16_t licensee = 0;
  uint32_t flags = 0;
  std::optional<std::array<uint8_t, 16>> guid;  // from file version 68 on
  int32_t nameCount = 0;
  int32_t importCount = 0;
  // The object names of its imports of class "Package" with no outer, in the table's order.
  QStringList packageImports;

  // An object this one takes from another package (not a package or group of one): the game finds
  // it among that package's exports by its path and class, or fails to load this one.
  struct ObjectImport {
    QString package;    // "FooTex"
    QString path;       // below the package, groups first: "Wall.Brick"
    QString className;  // "Texture"
    QString text() const { return package + QLatin1Char('.') + path; }
  };
  std::vector<ObjectImport> objectImports;
  // What it exports, each object by its path below the package and its class, as a hash of the
  // two in letter case folded (8 bytes each, however long the names): sorted.
  std::vector<uint64_t> exportKeys;

  // The packages this one needs: its imports of class "Package" with no outer, other than itself
  // (`ownName`, its file's base name) and "MyLevel" (a map's own contents). Sorted, each once.
  QStringList neededPackages(const QString& ownName) const;
  // Its object imports from packages other than itself and "MyLevel".
  std::vector<ObjectImport> importsFromOthers(const QString& ownName) const;
  // Whether it exports an object at `path` (below the package) of class `className`, letter case
  // ignored, as the game matches an import.
  bool exportsObject(const QString& path, const QString& className) const;
  static uint64_t exportKey(const QString& path, const QString& className);
  // The GUID as text ("2A1F…", 32 hex digits), or empty before version 68.
  QString guidText() const;
};

// Reads packages, or says why a file is none.
class UnrealPackageReader {
 public:
  // The reason given for a file that does not begin as a package does.
  static inline const QString kNotAPackage = QStringLiteral("not a package");
  // The package in `path`; none with `why` set ("not a package", or what is damaged).
  static std::optional<UnrealPackage> read(const QString& path, QString* why = nullptr);
  // The same from bytes in memory (for the fuzzer and for tests).
  static std::optional<UnrealPackage> fromBytes(const QByteArray& bytes, QString* why = nullptr);
  // The same from a file of `size` bytes read piece by piece (a file on a server): `readAt` fills
  // `length` bytes from `offset`, or returns false. Only the header and the tables are asked for.
  using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t length)>;
  static std::optional<UnrealPackage> fromRanges(const ReadAt& readAt, uint64_t size, QString* why = nullptr);
  // Whether a file name ends as a package's does.
  static bool isPackageName(const QString& name);
};

// A package read from its bytes as they stream by once (an archive's entry in a dry run, which
// writes nothing): only its header and the first kMaxTableBytes of each of its two tables are
// kept, so memory stays bounded whatever the entry's size, and the result is what
// UnrealPackageReader::read() gives for the same bytes.
class StreamedPackage {
 public:
  explicit StreamedPackage(uint64_t size);
  // The next bytes of the package.
  void take(const char* data, size_t length);
  // The package once all its bytes were taken; none with `why` set, as read() says it.
  std::optional<UnrealPackage> finish(QString* why = nullptr) const;

 private:
  struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;  // past the last byte kept
    QByteArray bytes;  // from `begin` on, as far as they came
  };
  void placeRanges();
  void keep(uint64_t start, const char* data, size_t length);

  uint64_t size_;
  uint64_t at_ = 0;
  QByteArray pending_;  // the first bytes, until they tell where the tables are
  bool placed_ = false;
  std::vector<Range> ranges_;
};
