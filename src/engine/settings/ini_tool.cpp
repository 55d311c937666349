/*
 * Wraps the ProfileStrings calls for the one file named by fileName_ and turns "nothing stored"
 * into defaults. ReadIniValue reads with a fixed buffer and marks a missing or empty value with
 * the text "Unknown", which GetEntry and GetSection both treat as absent. The SetEntry overloads
 * all end in the single text write.
 */
#include "engine/settings/ini_tool.h"

#include <QHash>
#include <QString>

#include "engine/settings/profile_strings.h"

namespace {
// read() cuts values to bufferLength - 1, so at most 254 characters come back.
constexpr int kReadBuffer = 255;
const QString kUnknown = QStringLiteral("Unknown");
}  // namespace

QString INITool::ReadIniValue(const QString& path, const QString& section, const QString& key) const {
  QString value;
  const int n = ProfileStrings::read(section, key, value, kReadBuffer, path);
  // A count of 0 covers a missing file, section or key and an empty value; because all of these
  // become "Unknown", a value stored as "Unknown" also reads as absent.
  return n != 0 ? value.left(n) : kUnknown;
}

QString INITool::GetEntry(const QString& Section, const QString& Entry, const QString& DefaultValue) const {
  const QString value = ReadIniValue(fileName_, Section, Entry).trimmed();
  return value != kUnknown ? value : DefaultValue;
}

QHash<QString, QString> INITool::GetSection(const QString& Section) const {
  QHash<QString, QString> values = ProfileStrings::readSection(Section, kReadBuffer, fileName_);
  for (auto value = values.begin(); value != values.end();) {
    *value = value->trimmed();
    // Dropping empty and "Unknown" values keeps the section in step with GetEntry, which would
    // give the default for both.
    if (value->isEmpty() || *value == kUnknown)
      value = values.erase(value);
    else
      ++value;
  }
  return values;
}

bool INITool::SetEntry(const QString& Section, const QString& EntryName, const QString& vData) {
  return ProfileStrings::write(Section, EntryName, vData, fileName_);
}

bool INITool::SetEntry(const QString& Section, const QString& EntryName, const char* vData) {
  return SetEntry(Section, EntryName, QString::fromUtf8(vData));
}

bool INITool::SetEntry(const QString& Section, const QString& EntryName, bool vData) {
  // SettingsFile::isOn later compares with exactly "True".
  return SetEntry(Section, EntryName, vData ? QStringLiteral("True") : QStringLiteral("False"));
}
