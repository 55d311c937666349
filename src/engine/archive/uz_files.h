#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// .uz files made from packages and packages from .uz files, for an admin's redirect folder and a
// CD's maps. A set of files is whole or nothing: every output is written and checked (a .uz is
// decoded again and compared) before any of them gets its name.
namespace UzFiles {

struct Result {
  QStringList written;  // the files made, once all of them are in place
  QStringList notes;    // what a user should know (a stored name other than the file's)
  QString why;          // why nothing was made; empty when all was
};

// `data` as a .uz storing `name`, decoded again and compared before it may stand for the file.
// Returns why it cannot (empty when `uz` holds it).
QString encodeChecked(const QByteArray& data, const QString& name, QByteArray& uz);

// Each of `files` as NAME.uz in `to` (each beside its file when `to` is empty).
Result compress(const QStringList& files, const QString& to);
// Each of `files` (NAME.uz) as NAME in `to` (beside it when empty); the name is the outer file's.
Result decompress(const QStringList& files, const QString& to);

}  // namespace UzFiles
