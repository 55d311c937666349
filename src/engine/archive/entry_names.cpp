/*
 * Checks the names archives give their entries and prepares them for use and display.
 * isSafeRelativePath runs every part of a path through the control, length and reserved-name
 * checks. escaped shares isControl with those checks.
 */
#include "engine/archive/entry_names.h"

#include <QChar>
#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace EntryNames {

QString bareName(const QString& entryPath) {
  const qsizetype cut =
      std::max(entryPath.lastIndexOf(QLatin1Char('/')), entryPath.lastIndexOf(QLatin1Char('\\')));
  return entryPath.mid(cut + 1);
}

namespace {
// Control characters (C0, DEL and C1: a C1 CSI drives a terminal as ESC [ does) and the line and
// paragraph separators, which a Unicode-aware reader takes for a line break.
bool isControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}
}  // namespace

bool isUnsafeFileName(const QString& name) {
  for (const QChar c : name)
    if (isControl(c)) return true;
  // The limit counts bytes in the local file name encoding, not characters: 100 characters of
  // three bytes each come to 300 bytes, which is unsafe.
  return QFile::encodeName(name).size() > 255;
}

bool isReservedName(const QString& name) {
  return name.compare(QLatin1String("Vorlund-Backup"), Qt::CaseInsensitive) == 0 ||
         name.startsWith(QLatin1String(".vorlund"), Qt::CaseInsensitive);
}

bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  // Splitting on "/" leaves empty parts for "a//b" or "a/", and these are rejected.
  for (const QString& part : path.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
        part.contains(QLatin1Char(':')) || isUnsafeFileName(part) || isReservedName(part))
      return false;
  }
  return true;
}

QString escaped(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    if (!isControl(c)) {
      result += c;
    } else if (c == QLatin1Char('\n')) {
      result += QLatin1String("\\n");
    } else if (c == QLatin1Char('\r')) {
      result += QLatin1String("\\r");
    } else if (c == QLatin1Char('\t')) {
      result += QLatin1String("\\t");
    } else if (c.unicode() > 0xFF) {
      result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
  }
  return result;
}

QString sameFileKey(const QString& name) {
  // Composition first, then case folding, so "README" and "readme" give one key, and so do a
  // precomposed "é" and an "e" followed by a combining accent.
  return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace EntryNames
