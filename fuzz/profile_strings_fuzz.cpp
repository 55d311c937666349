// Any bytes as a settings file: reading never fails or crashes, a write of a plain value reads
// back as written, what was written stays readable, and a write keeps the bytes of every line it
// does not change (a file of another system's 8-bit text included).
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "engine/settings/profile_strings.h"

namespace {
QString scratchFile() {
  static const QString path = [] {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/vorlund-fuzz-ini-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/vorlund.ini");
  }();
  return path;
}

// The file's lines as a reader splits them, without their line ends (a write ends every line as the
// file mostly does): the bytes between them are what must survive.
QList<QByteArray> linesOf(QByteArray bytes) {
  bytes.replace("\r\n", "\n");
  QList<QByteArray> lines = bytes.split('\n');
  if (bytes.endsWith('\n')) lines.removeLast();
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  return lines;
}

QByteArray readAll(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) std::abort();
  return in.readAll();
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
  // A key of a section the input does not have is added after everything that was there.
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!input.contains("Vorlund Fuzz 7f3a") && !input.isEmpty() &&
      ProfileStrings::write(QStringLiteral("Vorlund Fuzz 7f3a"), QStringLiteral("k"), QStringLiteral("v"),
                            file)) {
    const QList<QByteArray> before = linesOf(input), after = linesOf(readAll(file));
    if (after.size() < before.size() || after.mid(0, before.size()) != before) std::abort();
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
