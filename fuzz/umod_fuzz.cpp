// Any bytes as a umod package: listing and extracting every file either works or raises a
// numbered error, and nothing is ever written outside the extract folder.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "engine/archive_reader.h"
#include "engine/numbered_error.h"
#include "engine/umod_reader.h"

namespace {
QString scratchFolder() {
  static const QString path = [] {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-umod-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return QString::fromLocal8Bit(folder);
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QDir root(scratchFolder());
  const QString package = root.filePath(QStringLiteral("input.umod"));
  const QString target = root.filePath(QStringLiteral("out"));
  {
    QFile out(package);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  try {
    UmodReader reader;
    for (const ArchiveEntry& entry : reader.list(package)) {
      // A listed name is a safe relative path; the file goes in under its bare name.
      if (entry.name.startsWith(QLatin1Char('/')) || entry.name.split(QLatin1Char('/')).contains(QLatin1String("..")))
        std::abort();
      reader.extract(entry, target);
    }
  } catch (const NumberedError&) {
  }
  const QStringList top = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : top)
    if (name != QLatin1String("input.umod") && name != QLatin1String("out")) std::abort();
  QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!info.isFile() || info.isSymLink() || info.fileName().startsWith(QLatin1String(".vorlund-")))
      std::abort();
  }
  QDir(target).removeRecursively();
  return 0;
}
