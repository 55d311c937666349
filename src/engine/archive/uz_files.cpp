#include "engine/archive/uz_files.h"

#include <sys/stat.h>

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
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/archive/uz_codec.h"
#include "engine/files/atomic_file.h"
#include "engine/files/file_operations.h"
#include "engine/numbered_error.h"

namespace UzFiles {
namespace {

constexpr qint64 kPiece = 1 << 20;

// One output, written under no name until every output is written.
struct Output {
  QString folder;
  QString name;
  std::unique_ptr<FolderHandle> handle;
  std::unique_ptr<AtomicFile> file;
};

// Opens a regular file for reading, or says why not.
QString openForReading(const QString& path, QFile& file) {
  if (!QFileInfo(path).isFile()) return path + QStringLiteral(": not a file");
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) return path + QStringLiteral(": ") + file.errorString();
  return {};
}

// A codec source reading `file` piece by piece; a read error ends it and is noted in `failed`.
UzCodec::Source sourceOf(QFile& file, bool& failed) {
  return [&file, &failed](char* buffer, size_t capacity) -> size_t {
    const qint64 n = file.read(buffer, static_cast<qint64>(capacity));
    if (n < 0) failed = true;
    return n < 0 ? 0 : static_cast<size_t>(n);
  };
}

// An output for `name` in `folder`, readable by everyone (a web server may serve it).
Output& newOutput(std::vector<Output>& outputs, const QString& folder, const QString& name) {
  Output& output =
      outputs.emplace_back(Output{folder, name, std::make_unique<FolderHandle>(folder), nullptr});
  output.file = std::make_unique<AtomicFile>(*output.handle, 0644);
  return output;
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

// Whether the .uz written to `uz` decodes to exactly the bytes of `file`.
bool decodesTo(int uz, const QString& file) {
  QFile written(QStringLiteral("/proc/self/fd/%1").arg(uz));
  QFile original;
  if (!written.open(QIODevice::ReadOnly) || !openForReading(file, original).isEmpty()) return false;
  bool failed = false;
  bool same = true;
  QByteArray expected;
  const UzCodec::Decoded check =
      UzCodec::decode(sourceOf(written, failed), [&](const char* chunk, size_t length) {
        expected.resize(static_cast<qsizetype>(length));
        same = same && original.read(expected.data(), expected.size()) == expected.size() &&
               std::memcmp(expected.constData(), chunk, length) == 0;
      });
  char extra;
  return check.why.isEmpty() && !failed && same && original.read(&extra, 1) == 0;
}

// Whether the file open at `fd` (read from its start) holds exactly the bytes of the file at `path`.
bool sameBytes(int fd, const QString& path) {
  QFile written(QStringLiteral("/proc/self/fd/%1").arg(fd));
  QFile other(path);
  if (!written.open(QIODevice::ReadOnly) || !other.open(QIODevice::ReadOnly) ||
      written.size() != other.size())
    return false;
  QByteArray a(kPiece, '\0');
  QByteArray b(kPiece, '\0');
  for (;;) {
    const qint64 n = written.read(a.data(), kPiece);
    if (n < 0 || other.read(b.data(), kPiece) != n) return false;
    if (n == 0) return true;
    if (std::memcmp(a.constData(), b.constData(), static_cast<size_t>(n)) != 0) return false;
  }
}

// What stands where a package made of a .uz would take its name. A file of the same bytes is left
// as it is: named over, it would be another file to the backups and lists that know it, for
// nothing. Another file is never replaced: it would be gone without a backup, and a package of
// another version in a game folder breaks play with the servers; installing the .uz as an archive
// keeps a backup and checks the version.
enum class AtPlace { Free, SameBytes, Other };
AtPlace whatIsAt(const Output& output) {
  const QString target = output.folder + QLatin1Char('/') + output.name;
  struct stat info {};
  if (::lstat(QFile::encodeName(target).constData(), &info) != 0) return AtPlace::Free;
  if (S_ISREG(info.st_mode) && sameBytes(output.file->fd(), target)) return AtPlace::SameBytes;
  return AtPlace::Other;
}

}  // namespace

QString compressInto(const QString& file, const QString& name, AtomicFile& out, const QString& shown,
                     uint64_t& size) {
  QFile in;
  if (const QString why = openForReading(file, in); !why.isEmpty()) return why;
  UzCodec::Encoder encoder(name);
  QByteArray piece(kPiece, '\0');
  qint64 n = 0;
  while ((n = in.read(piece.data(), kPiece)) > 0) encoder.add(piece.constData(), static_cast<size_t>(n));
  if (n < 0) return file + QStringLiteral(": ") + in.errorString();
  size = encoder.finish([&](const char* chunk, size_t length) { out.writeAll(chunk, length, shown); });
  out.flush(shown);
  // Decoded again from what was written, and compared, before it may stand for the package.
  if (!decodesTo(out.fd(), file)) return file + QStringLiteral(": the .uz made of it does not decode to it");
  return {};
}

Result compress(const QStringList& files, const QString& to) {
  Result result;
  std::vector<Output> outputs;
  try {
    for (const QString& path : files) {
      const QString name = QFileInfo(path).fileName();
      const QString folder = folderFor(path, to);
      Output& output = newOutput(outputs, folder, name + QStringLiteral(".uz"));
      uint64_t size = 0;
      const QString shown = folder + QLatin1Char('/') + output.name;
      if (const QString why = compressInto(path, name, *output.file, shown, size); !why.isEmpty())
        return {{}, {}, why};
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
      QFile in;
      if (const QString why = openForReading(path, in); !why.isEmpty()) return {{}, {}, why};
      const QString folder = folderFor(path, to);
      const QString name = outer.left(outer.size() - 3);
      Output& output = newOutput(outputs, folder, name);
      const QString shown = folder + QLatin1Char('/') + name;
      bool failed = false;
      // Never more than the folder can take: a .uz claiming more is refused as it decodes.
      const UzCodec::Decoded decoded = UzCodec::decode(
          sourceOf(in, failed),
          [&](const char* chunk, size_t length) { output.file->writeAll(chunk, length, shown); },
          FileOperations::freeSpaceIn(folder));
      if (failed) return {{}, {}, path + QStringLiteral(": ") + in.errorString()};
      if (!decoded.why.isEmpty()) return {{}, {}, path + QStringLiteral(": ") + decoded.why};
      output.file->flush(shown);
      if (decoded.storedName.compare(name, Qt::CaseInsensitive) != 0)
        result.notes << path + QStringLiteral(": it names itself ") + decoded.storedName +
                            QStringLiteral("; written as ") + name;
    }
    std::vector<Output> named;
    for (Output& output : outputs) {
      const QString target = output.folder + QLatin1Char('/') + output.name;
      switch (whatIsAt(output)) {
        case AtPlace::Other:
          return {{},
                  {},
                  target + QStringLiteral(" is there already, with other bytes: nothing written (give the "
                                          ".uz to vorlund-install as an archive to install it with a "
                                          "backup)")};
        case AtPlace::SameBytes:
          result.notes << target + QStringLiteral(" is there already, with the same bytes: left as it is");
          break;
        case AtPlace::Free:
          named.push_back(std::move(output));
          break;
      }
    }
    return nameAll(named, std::move(result));
  } catch (const NumberedError& error) {
    return {{}, {}, error.description()};
  }
}

std::vector<Target> targets(const QStringList& files, const QString& to, bool compress) {
  std::vector<Target> planned;
  for (const QString& path : files) {
    const QString outer = QFileInfo(path).fileName();
    Target target;
    target.from = path;
    if (!QFileInfo(path).isFile())
      target.why = path + QStringLiteral(": not a file");
    else if (!compress && (!outer.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive) || outer.size() <= 3))
      target.why = path + QStringLiteral(": not named NAME.uz");
    const QString name = compress ? outer + QStringLiteral(".uz") : outer.left(outer.size() - 3);
    target.path = folderFor(path, to) + QLatin1Char('/') + name;
    target.exists = QFileInfo::exists(target.path);
    planned.push_back(std::move(target));
  }
  return planned;
}

}  // namespace UzFiles
