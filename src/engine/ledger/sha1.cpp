/*
 * Computes SHA-1 through OpenSSL's EVP digest interface. A Context owns the EVP_MD_CTX, add()
 * feeds pieces and hex() finishes the digest. One failed step clears good_, so hex() then returns
 * empty. ofFile reads a file in 1 MiB pieces into one hash.
 */
#include "engine/ledger/sha1.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <vector>

struct Sha1::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha1::Sha1() : context_(std::make_unique<Context>()) {
  good_ = context_->md && EVP_DigestInit_ex(context_->md, EVP_sha1(), nullptr) == 1;
}

Sha1::~Sha1() = default;

void Sha1::add(const void* data, size_t length) {
  good_ = good_ && EVP_DigestUpdate(context_->md, data, length) == 1;
}

QByteArray Sha1::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!good_ || EVP_DigestFinal_ex(context_->md, digest, &length) != 1) return {};
  // A finished context cannot take more bytes, so any later add() or hex() gives empty.
  good_ = false;
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

QByteArray Sha1::ofFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Sha1 hash;
  std::vector<unsigned char> buffer(1 << 20);
  bool good = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read cut short by a signal is retried, any other error marks the digest failed, and zero
    // bytes is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    hash.add(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return good ? hash.hex() : QByteArray();
}
