/*
 * Reads every .int of System and SystemLocalized, each folder found in any letter case, and
 * reports what stops the game or hides what it should show. lint() reads System first, so each
 * name seen there is known when SystemLocalized is read and a file kept in both is found. Each
 * readable file, read up to 16 MiB, is decoded by textAsTheGameReads() and handed to lintLines(),
 * which checks indented keys and Object= lines, the latter against the `packageFound` callback.
 */
#include "engine/package/int_lint.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/files/bounded_read.h"

namespace IntLint {
namespace {

using PackageCheck::Finding;
using PackageCheck::Kind;

// No localisation file comes near this.
constexpr int64_t kLargestInt = 16 * 1024 * 1024;

const QByteArray kUtf16Bom("\xFF\xFE", 2);
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

// True for no bytes at all, or for exactly one mark with nothing after it: two bytes for UTF-16 or
// three for UTF-8.
bool onlyAMark(const QByteArray& bytes) { return bytes.isEmpty() || bytes == kUtf16Bom || bytes == kUtf8Bom; }

// The .int files of `folder` below the game folder, by name.
QStringList intFilesIn(const QString& gameFolder, const QString& folder) {
  // Hidden files count, and names are sorted ignoring letter case, so findings come in a steady
  // order.
  return QDir(gameFolder + QLatin1Char('/') + folder)
      .entryList({QStringLiteral("*.int")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

// The entry of the game folder named `name` in any letter case, or none.
QString folderNamed(const QString& gameFolder, const QString& name) {
  // Empty when the game folder has no such folder; lint() then skips it.
  for (const QString& entry : QDir(gameFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  return {};
}

void lintLines(const QString& gameFolder, const QString& relative, const QString& text,
               const std::function<bool(const QString&)>& packageFound, std::vector<Finding>& findings) {
  // Name must start the text or follow "(" or ","; the capture runs up to a comma, ")" or quote.
  // From (Name=FooMut.FooMut,Class=Class) it takes FooMut.FooMut.
  static const QRegularExpression name(QStringLiteral("(?:^|[(,])\\s*Name\\s*=\\s*\"?([^,)\"]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
  // Matched on the raw line: a line starting with blanks, then a key name and "=", such as "
  // Foo=bar".
  static const QRegularExpression key(QStringLiteral("^\\s+[A-Za-z_][A-Za-z0-9_]*\\s*="));
  const QString shown = gameFolder + QLatin1Char('/') + relative;
  // Split on line feeds only; trimmed() below drops a trailing carriage return.
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const QString where = QStringLiteral("line %1").arg(i + 1);
    // Every line is checked for indentation, Object= lines included, and the check does not skip
    // the line.
    if (key.match(lines[i]).hasMatch())
      findings.push_back({Kind::IntIndentedKey,
                          gameFolder,
                          relative,
                          where,
                          shown + QStringLiteral(" ") + where +
                              QStringLiteral(" starts with blanks: the game does not read that key"),
                          {}});
    if (!line.startsWith(QLatin1String("Object"), Qt::CaseInsensitive) || !line.contains(QLatin1Char('=')))
      continue;
    // The text before the first "=" must be exactly Object, so a key such as ObjectClass= is not
    // taken.
    if (line.section(QLatin1Char('='), 0, 0)
            .trimmed()
            .compare(QLatin1String("Object"), Qt::CaseInsensitive) != 0)
      continue;
    // Everything after the first "=" is searched, later "=" signs included.
    const QRegularExpressionMatch match = name.match(line.section(QLatin1Char('='), 1));
    const QString named = match.hasMatch() ? match.captured(1).trimmed() : QString();
    // An empty Name and no Name at all are the same finding.
    if (named.isEmpty()) {
      findings.push_back(
          {Kind::IntObjectNoName,
           gameFolder,
           relative,
           where,
           shown + QStringLiteral(" ") + where +
               QStringLiteral(": an Object= line with an empty Name hides the game's whole list "
                              "of mutators"),
           {}});
      continue;
    }
    // The package is the text before the first dot; a name with no dot is taken whole as the
    // package.
    const QString package = named.section(QLatin1Char('.'), 0, 0);
    if (!packageFound(package))
      findings.push_back({Kind::IntObjectUnresolved,
                          gameFolder,
                          relative,
                          where + QStringLiteral(": ") + named,
                          shown + QStringLiteral(" ") + where + QStringLiteral(": Object= names ") + named +
                              QStringLiteral(", but the game finds no package ") + package,
                          {}});
  }
}

}  // namespace

QString textAsTheGameReads(const QByteArray& bytes) {
  // The mark is dropped before decoding, so it never shows as a character in the text.
  if (bytes.startsWith(kUtf16Bom)) return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
  if (bytes.startsWith(kUtf8Bom)) return QString::fromUtf8(bytes.mid(3));
  // Without a mark, each byte becomes one character, so any file decodes.
  return QString::fromLatin1(bytes);
}

std::vector<Finding> lint(const QString& gameFolder,
                          const std::function<bool(const QString&)>& packageFound) {
  std::vector<Finding> findings;
  const QString system = folderNamed(gameFolder, QStringLiteral("System"));
  const QString localized = folderNamed(gameFolder, QStringLiteral("SystemLocalized"));
  QSet<QString> inSystem;
  // System comes first, so inSystem is full before SystemLocalized is read.
  for (const QString& folder : {system, localized}) {
    if (folder.isEmpty()) continue;
    for (const QString& name : intFilesIn(gameFolder, folder)) {
      const QString relative = folder + QLatin1Char('/') + name;
      // A name is recorded before its file is read, so even a System file that cannot be read
      // makes a twin of its SystemLocalized namesake.
      if (folder == system) inSystem.insert(name.toLower());
      const BoundedRead read = readBounded(gameFolder + QLatin1Char('/') + relative, kLargestInt);
      if (!read.bytes) continue;  // not a regular file one can read: nothing the game reads either
      // An empty file gets no line checks and no twin check: the empty finding stands alone.
      if (onlyAMark(*read.bytes)) {
        findings.push_back(
            {Kind::IntEmpty,
             gameFolder,
             relative,
             QStringLiteral("empty"),
             gameFolder + QLatin1Char('/') + relative +
                 QStringLiteral(" is empty or holds only a byte-order mark: the game stops at start"),
             {}});
        continue;
      }
      lintLines(gameFolder, relative, textAsTheGameReads(*read.bytes), packageFound, findings);
      // Names are compared in lower case: System/Foo.int and SystemLocalized/foo.int make a twin,
      // which is filed under the SystemLocalized file.
      if (folder == localized && inSystem.contains(name.toLower()))
        findings.push_back(
            {Kind::IntLocalizedTwin,
             gameFolder,
             relative,
             system + QLatin1Char('/') + name,
             gameFolder + QLatin1Char('/') + relative + QStringLiteral(" is also in ") + system +
                 QStringLiteral("/: the game may read either (known trouble on the 469 patches)"),
             {}});
    }
  }
  return findings;
}

}  // namespace IntLint
