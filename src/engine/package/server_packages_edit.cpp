/*
 * Plans and makes edits to an ini's ServerPackages= lines, and scans a game folder's System
 * folders for other places that name a package. plan() and removal() read the text that textOf()
 * gives and return Changes that refer to lines by number. apply() must get the same bytes that
 * text came from: it decodes them again, splits them into lines with their ends, and uses those
 * numbers as indices. linesNaming() and overrideIn() only read files.
 */
#include "engine/package/server_packages_edit.h"

#include <QByteArray>
#include <QDir>
#include <QLatin1Char>
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/package/server_lines.h"

namespace ServerPackagesEdit {
namespace {

// How the ini's bytes hold its text: 16-bit units after a byte-order mark, else one byte a
// character (8-bit and UTF-8 alike: the names written are ASCII, every other byte stays).
enum class Units { Bytes, Utf16Le, Utf16Be };

// Only a leading byte-order mark selects 16-bit units. UTF-16 without a mark, or UTF-8 with one,
// is handled byte by byte.
Units unitsOf(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE")) return Units::Utf16Le;
  if (bytes.startsWith("\xFE\xFF")) return Units::Utf16Be;
  return Units::Bytes;
}

QString decode(const QByteArray& bytes, Units units) {
  // Latin-1 maps each byte to one character and back, so toLatin1() in encode() returns the same
  // bytes for any text taken from here.
  if (units == Units::Bytes) return QString::fromLatin1(bytes);
  QString text;
  // Decoding starts after the two mark bytes and leaves an odd last byte out of the text; encode()
  // puts both back.
  for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    text.append(QChar(units == Units::Utf16Le ? (b << 8 | a) : (a << 8 | b)));
  }
  return text;
}

QByteArray encode(const QString& text, Units units, const QByteArray& original) {
  if (units == Units::Bytes) return text.toLatin1();
  QByteArray bytes = original.left(2);
  for (const QChar c : text) {
    const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
    if (units == Units::Utf16Le)
      bytes.append(low).append(high);
    else
      bytes.append(high).append(low);
  }
  if (original.size() % 2) bytes.append(original.back());  // an odd last byte, as it was
  return bytes;
}

bool isServerPackages(const ServerLines::Line& line) {
  return line.key.compare(QLatin1String("ServerPackages"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// "InstaGibPlus_v11" yields "InstaGibPlus", with "_", "v" and "11" as the version. Because the
// first group is lazy, the version takes every trailing digit group: "Mod2_3" yields "Mod". A name
// without a trailing digit, or made only of digits, does not match and comes back whole.
QString familyOf(const QString& name) {
  // A version at the end: digits (with dots or underscores between them) and maybe one letter, after
  // "v" or "RC" and a separator or not.
  static const QRegularExpression version(
      QStringLiteral("^(.+?)[_-]?(?:[vV]|RC|rc)?\\d+(?:[._]\\d+)*[A-Za-z]?$"));
  const QRegularExpressionMatch match = version.match(name);
  return match.hasMatch() ? match.captured(1) : name;
}

std::vector<Change> plan(const QString& iniText, const QStringList& packages) {
  std::vector<ServerLines::Line> listed;
  for (const ServerLines::Line& line : ServerLines::read(iniText))
    if (isServerPackages(line)) listed.push_back(line);
  std::vector<Change> changes;
  for (const QString& package : packages) {
    bool there = false;
    const ServerLines::Line* older = nullptr;
    for (const ServerLines::Line& line : listed) {
      there |= line.value.compare(package, Qt::CaseInsensitive) == 0;
      // A package already listed under its exact name (letter case aside) needs nothing. Otherwise
      // the first listed line of its family is the one it would replace.
      if (!older && familyOf(line.value).compare(familyOf(package), Qt::CaseInsensitive) == 0) older = &line;
    }
    bool planned = false;
    for (const Change& change : changes) planned |= change.package.compare(package, Qt::CaseInsensitive) == 0;
    if (there || planned) continue;
    // One line replaced once: a second package of that family is added.
    for (const Change& change : changes)
      if (older && change.line == older->number) older = nullptr;
    changes.push_back(older ? Change{package, older->value, older->number} : Change{package, {}, 0});
  }
  return changes;
}

std::vector<Change> removal(const QString& iniText, const QStringList& packages) {
  std::vector<Change> changes;
  for (const ServerLines::Line& line : ServerLines::read(iniText))
    if (isServerPackages(line) && packages.contains(line.value, Qt::CaseInsensitive))
      changes.push_back({line.value, {}, line.number, true});
  return changes;
}

QString textOf(const QByteArray& bytes) { return decode(bytes, unitsOf(bytes)); }

QByteArray apply(const QByteArray& bytes, const std::vector<Change>& changes) {
  // A change whose name holds any character outside printable ASCII, or an '=', makes the whole
  // result empty before anything is decoded.
  for (const Change& change : changes)
    for (const QChar c : change.package)
      if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('=')) return {};
  const Units units = unitsOf(bytes);
  const QString text = decode(bytes, units);
  const QString newline =
      text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  // The lines with their ends, so that each goes back as it came.
  QStringList lines;
  for (qsizetype at = 0; at < text.size();) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    const qsizetype next = end < 0 ? text.size() : end + 1;
    lines << text.mid(at, next - at);
    at = next;
  }
  // ServerLines::read() splits the same text on '\n', so each of its line numbers is an index into
  // lines plus one.
  const std::vector<ServerLines::Line> read = ServerLines::read(text);
  // Where added lines go: after the last ServerPackages line, else after the section's head.
  int after = 0;
  for (const ServerLines::Line& line : read)
    if (isServerPackages(line)) after = line.number;
  // With no ServerPackages line, the last [Engine.GameEngine] head is used, because the loop does
  // not stop at the first one.
  if (after == 0)
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].trimmed().compare(QLatin1String("[Engine.GameEngine]"), Qt::CaseInsensitive) == 0)
        after = i + 1;
  QStringList added;
  for (const Change& change : changes) {
    if (change.remove) {
      // Emptied rather than taken out, so that the other changes' line numbers still hold.
      if (change.line < 1 || change.line > lines.size()) return {};
      lines[change.line - 1].clear();
    } else if (change.line > 0 && change.line <= lines.size()) {
      QString& line = lines[change.line - 1];
      // The old entry is searched from the '=' onward and case-sensitively, since plan() recorded
      // it as written. Only those characters change, so spacing and the line's end stay. If the
      // replaced name is no longer there, the edit is refused.
      const qsizetype value = line.indexOf(change.replaced, line.indexOf(QLatin1Char('=')));
      if (value < 0) return {};
      line.replace(value, change.replaced.size(), change.package);
    } else {
      added << QStringLiteral("ServerPackages=") + change.package + newline;
    }
  }
  if (!added.isEmpty()) {
    if (after == 0) {
      // No such section: one at the end.
      if (!lines.isEmpty() && !lines.last().endsWith(QLatin1Char('\n'))) lines.last() += newline;
      lines << newline << QStringLiteral("[Engine.GameEngine]") + newline;
      after = static_cast<int>(lines.size());
    } else if (!lines[after - 1].isEmpty() && !lines[after - 1].endsWith(QLatin1Char('\n'))) {
      lines[after - 1] += newline;  // the file's last line had no end
    }
    for (qsizetype i = 0; i < added.size(); ++i) lines.insert(after + i, added[i]);
  }
  return encode(lines.join(QString()), units, bytes);
}

namespace {
// Each ini and start script of `gameFolder`'s System folders, as "System64/UnrealTournament.ini"
// and its lines.
void forEachSystemFile(const QString& gameFolder, const QStringList& patterns,
                       const std::function<void(const QString&, const QStringList&)>& visit) {
  for (const QString& system : QDir(gameFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    // Every folder whose name starts with System, in any case (System, System64), is searched in
    // name order. Within each, the files matching the patterns are taken in name order.
    if (!system.startsWith(QLatin1String("System"), Qt::CaseInsensitive)) continue;
    const QDir folder(gameFolder + QLatin1Char('/') + system);
    for (const QString& name : folder.entryList(patterns, QDir::Files, QDir::Name)) {
      // Each file is read with a 16 MiB limit, and a file that yields no bytes is skipped. The
      // text goes through textOf(), so UTF-16 inis are read too, and lines keep any \r.
      const BoundedRead read = readBounded(folder.filePath(name), 16 * 1024 * 1024);
      if (read.bytes) visit(system + QLatin1Char('/') + name, textOf(*read.bytes).split(QLatin1Char('\n')));
    }
  }
}
}  // namespace

QStringList linesNaming(const QString& gameFolder, const QString& token) {
  // A match needs no letter, digit or underscore on either side, and the token is escaped. So
  // InstaGibPlus9 is found in "?Mutator=InstaGibPlus9.Main" but not in "InstaGibPlus99".
  const QRegularExpression word(QStringLiteral("(^|[^A-Za-z0-9_])") + QRegularExpression::escape(token) +
                                    QStringLiteral("($|[^A-Za-z0-9_])"),
                                QRegularExpression::CaseInsensitiveOption);
  QStringList found;
  forEachSystemFile(
      gameFolder,
      {QStringLiteral("*.ini"), QStringLiteral("*.sh"), QStringLiteral("*.bat"), QStringLiteral("*.cmd")},
      [&](const QString& file, const QStringList& lines) {
        for (qsizetype i = 0; i < lines.size(); ++i)
          if (lines[i].contains(word)) found << QStringLiteral("%1 line %2").arg(file).arg(i + 1);
      });
  return found;
}

std::optional<Override> overrideIn(const QString& gameFolder) {
  // The switch must stand alone on its line with the value True. The trailing \s* also accepts the
  // \r that a CRLF file leaves.
  static const QRegularExpression on(QStringLiteral("^\\s*bOverrideServerPackages\\s*=\\s*true\\s*$"),
                                     QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression packages(QStringLiteral("^\\s*MainServerPackages\\s*="),
                                           QRegularExpression::CaseInsensitiveOption);
  std::optional<Override> found;
  forEachSystemFile(gameFolder, {QStringLiteral("*.ini")},
                    [&](const QString& file, const QStringList& lines) {
                      // The first file holding the switch wins, and later files are skipped.
                      // Within that file, the first switch line and the first MainServerPackages=
                      // line are taken, wherever each stands.
                      if (found) return;
                      Override candidate{file, 0, 0, {}};
                      for (qsizetype i = 0; i < lines.size(); ++i) {
                        if (!candidate.line && lines[i].contains(on))
                          candidate.line = static_cast<int>(i + 1);
                        if (!candidate.packagesLine && lines[i].contains(packages)) {
                          candidate.packagesLine = static_cast<int>(i + 1);
                          candidate.packages = lines[i].section(QLatin1Char('='), 1).trimmed();
                        }
                      }
                      if (candidate.line) found = candidate;
                    });
  return found;
}

bool Override::names(const QString& package) const {
  // Entries are split on commas and stripped of every double quote before being trimmed and
  // compared, so "Botpack","MyMutator" names MyMutator.
  for (QString entry : packages.split(QLatin1Char(','))) {
    entry.remove(QLatin1Char('"'));
    if (entry.trimmed().compare(package, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString Override::advice(const QString& package) const {
  return QStringLiteral(
             "the map vote writes ServerPackages at every map change (%1 line %2: "
             "bOverrideServerPackages=True): add %3 to its MainServerPackages=%4 instead")
      .arg(file)
      .arg(line)
      .arg(package, packagesLine ? QStringLiteral(" (line %1)").arg(packagesLine) : QString());
}

QString describe(const Change& change) {
  if (change.remove)
    return QStringLiteral("- ServerPackages=%1 (line %2)").arg(change.package).arg(change.line);
  if (change.replaced.isEmpty()) return QStringLiteral("+ ServerPackages=") + change.package;
  return QStringLiteral("ServerPackages=%1 (line %2) -> ServerPackages=%3")
      .arg(change.replaced)
      .arg(change.line)
      .arg(change.package);
}

}  // namespace ServerPackagesEdit
