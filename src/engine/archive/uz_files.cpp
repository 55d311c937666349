#include "engine/archive/uz_files.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/archive/uz_codec.h"
#include "engine/archive/uz_reader.h"
#include "engine/files/atomic_file.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace UzFiles {
namespace {

// One output, written under no name until every output is written.
struct Output {
  QString folder;
  QString name;
  std::unique_ptr<FolderHandle> handle;
  std::unique_ptr<AtomicFile> file;
};

QString readWhole(const QString& path, QByteArray& bytes) {
  if (!QFileInfo(path).isFile()) return path + QStringLiteral(": not a file");
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return path + QStringLiteral(": ") + in.errorString();
  bytes = in.readAll();
  if (in.error() != QFile::NoError) return path + QStringLiteral(": ") + in.errorString();
  return {};
}

// Writes `bytes` for `name` in `folder`, not yet named.
void stage(std::vector<Output>& outputs, const QString& folder, const QString& name,
           const QByteArray& bytes) {
  Output& output =
      outputs.emplace_back(Output{folder, name, std::make_unique<FolderHandle>(folder), nullptr});
  output.file = std::make_unique<AtomicFile>(*output.handle, 0644);
  output.file->writeAll(bytes.constData(), static_cast<size_t>(bytes.size()),
                        folder + QLatin1Char('/') + name);
  output.file->flush(folder + QLatin1Char('/') + name);
}

// Names every output, once all were written.
Result nameAll(std::vector<Output>& outputs, Result result) {
  for (Output& output : outputs) {
    output.file->commit(output.name);
    output.handle->flush();
    result.written << output.folder + QLatin1Char('/') + output.name;
  }
  return result;
}

QString folderFor(const QString& file, const QString& to) {
  return to.isEmpty() ? QFileInfo(file).absolutePath() : QFileInfo(to).absoluteFilePath();
}

}  // namespace

QString encodeChecked(const QByteArray& data, const QString& name, QByteArray& uz) {
  uz = UzCodec::encode(data, name);
  // Compared block by block as it decodes: no second copy of the whole file is kept.
  qsizetype at = 0;
  bool same = true;
  const UzCodec::Decoded check = UzCodec::decode(uz, [&](const char* chunk, size_t length) {
    const auto size = static_cast<qsizetype>(length);
    same = same && at + size <= data.size() && std::memcmp(data.constData() + at, chunk, length) == 0;
    at += size;
  });
  if (!check.why.isEmpty() || !same || at != data.size()) {
    uz.clear();
    return QStringLiteral("the .uz made of it does not decode to it");
  }
  return {};
}

Result compress(const QStringList& files, const QString& to) {
  Result result;
  std::vector<Output> outputs;
  try {
    for (const QString& path : files) {
      QByteArray data;
      if (const QString why = readWhole(path, data); !why.isEmpty()) return {{}, {}, why};
      const QString name = QFileInfo(path).fileName();
      QByteArray uz;
      if (const QString why = encodeChecked(data, name, uz); !why.isEmpty())
        return {{}, {}, path + QStringLiteral(": ") + why};
      stage(outputs, folderFor(path, to), name + QStringLiteral(".uz"), uz);
    }
    return nameAll(outputs, std::move(result));
  } catch (const NumberedError& error) {
    return {{}, {}, error.description()};
  }
}

Result decompress(const QStringList& files, const QString& to) {
  Result result;
  std::vector<Output> outputs;
  try {
    for (const QString& path : files) {
      const QString outer = QFileInfo(path).fileName();
      if (!outer.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive) || outer.size() <= 3)
        return {{}, {}, path + QStringLiteral(": not named NAME.uz")};
      QByteArray uz;
      if (const QString why = readWhole(path, uz); !why.isEmpty()) return {{}, {}, why};
      const QString folder = folderFor(path, to);
      QByteArray data;
      const UzCodec::Decoded decoded = UzCodec::decode(
          uz,
          [&data](const char* chunk, size_t length) { data.append(chunk, static_cast<qsizetype>(length)); },
          std::min<uint64_t>(FileOperations::freeSpaceIn(folder), UzReader::kMaxSize));
      if (!decoded.why.isEmpty()) return {{}, {}, path + QStringLiteral(": ") + decoded.why};
      const QString name = outer.left(outer.size() - 3);
      if (decoded.storedName.compare(name, Qt::CaseInsensitive) != 0)
        result.notes << path + QStringLiteral(": it names itself ") + decoded.storedName +
                            QStringLiteral("; written as ") + name;
      stage(outputs, folder, name, data);
    }
    return nameAll(outputs, std::move(result));
  } catch (const NumberedError& error) {
    return {{}, {}, error.description()};
  }
}

}  // namespace UzFiles
