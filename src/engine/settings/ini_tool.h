#pragma once

#include <QHash>
#include <QString>

// The settings store: reads a value with a default and writes a value, straight to one INI file,
// with no cache. No member ever raises an error to its caller.
class INITool {
 public:
  QString FileName() const { return fileName_; }
  void setFileName(const QString& path) { fileName_ = path; }

  // The stored value without blanks at either end, or `DefaultValue` when it is absent, empty
  // or exactly "Unknown".
  QString GetEntry(const QString& Section, const QString& Entry, const QString& DefaultValue) const;

  // Every key of a section with its value as GetEntry() reads it, from one reading of the file:
  // for reading long lists (the network folders) in one go. Keys are trimmed and case-folded.
  QHash<QString, QString> GetSection(const QString& Section) const;

  // Stores a text, or a Boolean as "True"/"False". Returns false when the write failed or the
  // value holds a line break (it could otherwise add sections or keys of its own).
  bool SetEntry(const QString& Section, const QString& EntryName, const QString& vData);
  bool SetEntry(const QString& Section, const QString& EntryName, const char* vData);
  bool SetEntry(const QString& Section, const QString& EntryName, bool vData);

 private:
  // The raw stored value, or "Unknown" when there is none.
  QString ReadIniValue(const QString& path, const QString& section, const QString& key) const;

  QString fileName_;
};
