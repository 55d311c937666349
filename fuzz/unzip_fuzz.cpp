// Any bytes as an archive: listing and extracting every entry either works or raises a numbered
// error, and nothing is ever written outside the extract folder.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "engine/unzip_component.h"
#include "engine/numbered_error.h"

namespace {
QString scratchFolder() {
  static const QString path = [] {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-zip-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return QString::fromLocal8Bit(folder);
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QDir root(scratchFolder());
  const QString archive = root.filePath(QStringLiteral("input.zip"));
  const QString target = root.filePath(QStringLiteral("out"));
  {
    QFile out(archive);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  try {
    UnzipComponent unzip;
    unzip.setArchivePath(archive);
    unzip.ReadDirectory();
    for (int32_t i = 0; i < unzip.EntryCount(); ++i) {
      const QString description = unzip.EntryDescription(i);
      if (!description.contains(QLatin1Char('|'))) std::abort();
    }
    unzip.setExtractFolder(target);
    unzip.AddMask(QStringLiteral("*"));
    unzip.Extract();
  } catch (const NumberedError&) {
  }
  // Only the archive and the extract folder may exist, and the extract folder holds plain files.
  const QStringList top =
      root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : top)
    if (name != QLatin1String("input.zip") && name != QLatin1String("out")) std::abort();
  QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!info.isFile() || info.isSymLink() || info.fileName().startsWith(QLatin1String(".vorlund-")))
      std::abort();
  }
  QDir(target).removeRecursively();
  return 0;
}
