#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

// The digest the program keeps of a file it installs: XXH3-128, fast enough to be taken from the
// bytes as they are written, so that no file is read again to be known. Its text is "xxh3:" and
// 32 hex digits.
class FileDigest {
 public:
  static constexpr const char* kPrefix = "xxh3:";

  FileDigest();
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // The next bytes, in order.
  void add(const void* data, size_t length);
  // The digest of what was added so far, as text.
  QByteArray text() const;

  // Whether `text` is a digest of this kind.
  static bool isDigestText(const QByteArray& text);
  // The digest of a file's bytes (read without following a final link); empty when it cannot be read.
  static QByteArray ofFile(const QString& path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
