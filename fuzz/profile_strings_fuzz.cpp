// Any bytes as a settings file: reading never fails or crashes, a write of a plain value reads
// back as written, and what was written stays readable.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "engine/profile_strings.h"

namespace {
QString scratchFile() {
  static const QString path = [] {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-ini-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/vorlund.ini");
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = scratchFile();
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  QString value;
  for (const char* section : {"Program Settings", "Archive", "Network Folders", ""})
    for (const char* key : {"Option", "path", "path0", ""}) {
      const int n =
          ProfileStrings::read(QString::fromUtf8(section), QString::fromUtf8(key), value, 255, file);
      if (n != value.size() || n > 254) std::abort();
    }
  if (ProfileStrings::write(QStringLiteral("Archive "), QStringLiteral("Option"), QStringLiteral("Copy"),
                            file)) {
    ProfileStrings::read(QStringLiteral("archive"), QStringLiteral("option"), value, 255, file);
    if (value != QLatin1String("Copy")) std::abort();
    ProfileStrings::write(QStringLiteral("Zip Folder"), QStringLiteral("path"), QStringLiteral("/addons"),
                          file);
    ProfileStrings::read(QStringLiteral("Archive"), QStringLiteral("Option"), value, 255, file);
    if (value != QLatin1String("Copy")) std::abort();
  }
  return 0;
}
