#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What a check needs of an Unreal package (.u .unr .utx .uax .umx): its header, its GUID (the
// version identity a client and a server must share), and which packages it imports. Read from
// the file's header, name table and import table only, every count and offset checked against the
// file's size before use.
struct UnrealPackage {
  static constexpr uint32_t kTag = 0x9E2A83C1;
  // Package flags of interest.
  static constexpr uint32_t kAllowDownload = 0x0001;
  static constexpr uint32_t kClientOptional = 0x0002;
  static constexpr uint32_t kServerSideOnly = 0x0004;

  struct Import {
    QString classPackage;
    QString className;
    int32_t outer = 0;  // 0: none; negative: import -n-1; positive: export n-1
    QString objectName;
  };

  uint16_t version = 0;
  uint16_t licensee = 0;
  uint32_t flags = 0;
  std::optional<std::array<uint8_t, 16>> guid;  // from file version 68 on
  QStringList names;
  std::vector<Import> imports;

  // The packages this one needs: its imports of class "Package" with no outer, other than itself
  // (`ownName`, its file's base name) and "MyLevel" (a map's own contents). Sorted, each once.
  QStringList neededPackages(const QString& ownName) const;
  // The GUID as text ("2A1F…", 32 hex digits), or empty before version 68.
  QString guidText() const;
};

// Reads packages, or says why a file is none.
class UnrealPackageReader {
 public:
  // The package in `path`; none with `why` set ("not a package", or what is damaged).
  static std::optional<UnrealPackage> read(const QString& path, QString* why = nullptr);
  // The same from bytes in memory (for the fuzzer and for tests).
  static std::optional<UnrealPackage> fromBytes(const QByteArray& bytes, QString* why = nullptr);
  // Whether a file name ends as a package's does.
  static bool isPackageName(const QString& name);
};
