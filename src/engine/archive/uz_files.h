#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class AtomicFile;

// .uz files made from packages and packages from .uz files, for an admin's redirect folder and a
// CD's maps. A set of files is whole or nothing: every output is written and checked (a .uz is
// decoded again and compared) before any of them gets its name. Files stream through a few blocks
// at a time, whatever their size.
namespace UzFiles {

struct Result {
  QStringList written;  // the files made, once all of them are in place
  QStringList notes;    // what a user should know (a stored name other than the file's)
  QString why;          // why nothing was made; empty when all was
};

// Writes `file` as a .uz storing `name` into `out` (written and flushed, not named), then decodes
// what was written and compares it with the file, a piece at a time: memory stays bounded whatever
// the file's size. `shown` names the output in errors; `size` is the .uz's. Returns why it could
// not (a NumberedError for a write that failed).
QString compressInto(const QString& file, const QString& name, AtomicFile& out, const QString& shown,
                     uint64_t& size);

// Each of `files` as NAME.uz in `to` (each beside its file when `to` is empty).
Result compress(const QStringList& files, const QString& to);
// Each of `files` (NAME.uz) as NAME in `to` (beside it when empty); the name is the outer file's.
// A file of that name with other bytes is never replaced: nothing is written then.
Result decompress(const QStringList& files, const QString& to);

// What compress() or decompress() would write, read only (a dry run).
struct Target {
  QString from;         // the file given
  QString path;         // the file it would make
  bool exists = false;  // a file of that name is there
  QString why;          // why it could not be made; empty when it could
};
std::vector<Target> targets(const QStringList& files, const QString& to, bool compress);

}  // namespace UzFiles
