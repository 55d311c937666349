#include "engine/settings/profile_strings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

#include "engine/settings/text_encoding.h"

namespace ProfileStrings {
namespace {

using TextEncoding::decoded;
using TextEncoding::isUtf8;

// The file as lines of bytes, each with the line end it has: a rewrite changes the bytes of the line
// it changes and of no other, whatever mix of line ends the file holds.
struct IniText {
  QList<QByteArray> lines;
  QList<QByteArray> ends;     // "\r\n" or "\n" per line; empty for a last line without one
  QByteArray lineEnd = "\n";  // for new lines: the file's, "\r\n" as soon as it has one
  bool latin1 = false;        // the file is not UTF-8: new text is written as Latin-1 where it can be
  QStringList text() const {
    QStringList lines;
    for (const QByteArray& line : this->lines) lines << decoded(line);
    return lines;
  }
  // A new or changed line in the file's own encoding.
  QByteArray encoded(const QString& line) const {
    const bool fits = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    return latin1 && fits ? line.toLatin1() : line.toUtf8();
  }
  // Puts a new line before line `at` (at the end for lines.size()). A last line that had no line end
  // gets one first; a new last line then has none, as the file's last line had not, unless `ended`.
  void insert(qsizetype at, const QByteArray& line, bool ended = false) {
    QByteArray end = lineEnd;
    if (at == lines.size() && !lines.isEmpty() && ends.last().isEmpty()) {
      // A line that ends in "\r" keeps it only when a whole "\r\n" follows.
      ends.last() = lines.last().endsWith('\r') ? QByteArray("\r\n") : lineEnd;
      if (!ended) end.clear();
    }
    lines.insert(at, line);
    ends.insert(at, end);
  }
  QByteArray bytes() const {
    QByteArray all;
    for (qsizetype i = 0; i < lines.size(); ++i) all += lines[i] + ends[i];
    return all;
  }
};

std::optional<IniText> load(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = in.readAll();
  IniText ini;
  if (bytes.contains("\r\n")) ini.lineEnd = "\r\n";
  ini.latin1 = !isUtf8(bytes);
  for (qsizetype start = 0; start < bytes.size();) {
    const qsizetype newline = bytes.indexOf('\n', start);
    if (newline < 0) {
      ini.lines << bytes.mid(start);
      ini.ends << QByteArray();
      break;
    }
    const bool crlf = newline > start && bytes[newline - 1] == '\r';
    ini.lines << bytes.mid(start, newline - start - (crlf ? 1 : 0));
    ini.ends << QByteArray(crlf ? "\r\n" : "\n");
    start = newline + 1;
  }
  return ini;
}

bool sameName(const QString& a, const QString& b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isComment(const QString& trimmed) {
  return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// The section's name when `line` opens a section.
std::optional<QString> sectionName(const QString& line) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('[')) || !t.contains(QLatin1Char(']'))) return std::nullopt;
  return t.mid(1, t.lastIndexOf(QLatin1Char(']')) - 1);
}

// The key's name and value when `line` is a key line.
std::optional<std::pair<QString, QString>> keyLine(const QString& line) {
  const QString t = line.trimmed();
  if (t.isEmpty() || isComment(t) || sectionName(t)) return std::nullopt;
  const int eq = t.indexOf(QLatin1Char('='));
  if (eq <= 0) return std::nullopt;
  return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

// Where a section and a key stand in the file; -1 where they do not.
struct Place {
  int sectionLine = -1;
  int keyLine = -1;
  int lastContentLine = -1;  // the section's last line that is not blank
};

Place locate(const QStringList& lines, const QString& section, const QString& key) {
  Place place;
  bool inSection = false;
  for (int i = 0; i < lines.size(); ++i) {
    if (const auto name = sectionName(lines[i])) {
      if (inSection) break;  // the first matching section ends here
      inSection = sameName(*name, section);
      if (inSection) place.sectionLine = place.lastContentLine = i;
      continue;
    }
    if (!inSection) continue;
    if (!lines[i].trimmed().isEmpty()) place.lastContentLine = i;
    if (place.keyLine < 0) {
      if (const auto kv = keyLine(lines[i]); kv && sameName(kv->first, key)) place.keyLine = i;
    }
  }
  return place;
}

bool hasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool save(const QString& file, const IniText& ini) {
  const QByteArray bytes = ini.bytes();
  // The first write makes the file's folder (a user's ~/.config/vorlund).
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(bytes) != bytes.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace

int read(const QString& section, const QString& key, QString& value, int bufferLength, const QString& file) {
  value.clear();
  if (bufferLength <= 1) return 0;
  const auto ini = load(file);
  if (!ini) return 0;
  const QStringList lines = ini->text();
  const Place place = locate(lines, section, key);
  if (place.keyLine < 0) return 0;
  value = keyLine(lines[place.keyLine])->second.left(bufferLength - 1);
  return static_cast<int>(value.size());
}

QHash<QString, QString> readSection(const QString& section, int bufferLength, const QString& file) {
  QHash<QString, QString> values;
  const auto ini = load(file);
  if (!ini || bufferLength <= 1) return values;
  bool inSection = false;
  for (const QString& line : ini->text()) {
    if (const auto name = sectionName(line)) {
      if (inSection) break;  // the first matching section ends here
      inSection = sameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    const auto kv = keyLine(line);
    if (!kv) continue;
    const QString key = kv->first.trimmed().toCaseFolded();
    // The first line of a key is its value, as read() finds it.
    if (values.contains(key)) continue;
    values.insert(key, kv->second.left(bufferLength - 1));
  }
  return values;
}

bool write(const QString& section, const QString& key, const QString& value, const QString& file) {
  if (file.isEmpty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return false;
  if (section.trimmed().isEmpty() || key.trimmed().isEmpty()) return false;

  IniText ini;
  if (QFile::exists(file)) {
    auto loaded = load(file);
    if (!loaded) return false;  // unreadable: never replace what we could not read
    ini = *loaded;
  }
  const QStringList lines = ini.text();
  const Place place = locate(lines, section, key);
  if (place.keyLine >= 0) {
    ini.lines[place.keyLine] = ini.encoded(keyLine(lines[place.keyLine])->first + QLatin1Char('=') + value);
  } else if (place.sectionLine >= 0) {
    ini.insert(place.lastContentLine + 1, ini.encoded(key + QLatin1Char('=') + value));
  } else {
    // A new section ends with a line end, whatever the file's last line had.
    ini.insert(ini.lines.size(), ini.encoded(QLatin1Char('[') + section + QLatin1Char(']')), true);
    ini.insert(ini.lines.size(), ini.encoded(key + QLatin1Char('=') + value), true);
  }
  return save(file, ini);
}

}  // namespace ProfileStrings
