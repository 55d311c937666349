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
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }
}  // namespace

bool isUnsafeFileName(const QString& name) {
  for (const QChar c : name)
    if (isControl(c)) return true;
  return QFile::encodeName(name).size() > 255;
}

bool isReservedName(const QString& name) {
  return name.compare(QLatin1String("Vorlund-Backup"), Qt::CaseInsensitive) == 0 ||
         name.startsWith(QLatin1String(".vorlund"), Qt::CaseInsensitive);
}

bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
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
    } else {
      result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
  }
  return result;
}

QString sameFileKey(const QString& name) {
  return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace EntryNames
