#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

// The SHA-1 of bytes that come in pieces, by OpenSSL (which uses the processor's SHA instructions
// where there are any): the ids of add-ons and of the files they install.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void add(const void* data, size_t length);
  // The digest in hex; empty when something failed.
  QByteArray hex();

  // The SHA-1 of a file's bytes, in hex; empty when it cannot be read.
  static QByteArray ofFile(const QString& path);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool good_;
};
