/*
 * Builds NumberedError values and maps errno codes onto the program's error numbers. The
 * description joins the path and the system's strerror text.
 */
#include "engine/numbered_error.h"

#include <cerrno>
#include <cstring>

NumberedError::NumberedError(int number, const QString& description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

int errorNumberFromErrno(int err, bool onFolder) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      // A missing path or a non-folder within the path counts as path-not-found for a folder and
      // file-not-found for a file.
      return onFolder ? ErrorNumber::PathNotFound : ErrorNumber::FileNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorNumber::DiskFull;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOMEDIUM:
    case ENOTCONN:
    case EHOSTDOWN:
      return ErrorNumber::DeviceUnavailable;
    default:
      // EACCES, EPERM, EROFS, EBUSY, ETXTBSY and whatever else refuses the access.
      return ErrorNumber::PathFileAccess;
  }
}

NumberedError errorFromErrno(int err, const QString& path, bool onFolder) {
  // The description reads "path: system text", with strerror decoded from the local 8-bit
  // encoding.
  return NumberedError(errorNumberFromErrno(err, onFolder),
                       QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

QString unexpectedErrorText(int number) { return QStringLiteral("error ? ") + QString::number(number); }
