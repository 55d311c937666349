#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Reads a small file of the program's own from a folder others may write (a game folder on a
// share, say): opened without following a final link and without waiting (a FIFO planted there
// never holds a command), read only when it is a regular file no larger than `limit`. None when it
// is not there; otherwise the bytes, or why not in `why`.
struct BoundedRead {
  bool exists = false;
  std::optional<QByteArray> bytes;
  QString why;
};
BoundedRead readBounded(const QString& path, int64_t limit);
