/*
 * Wraps an XXH3-128 streaming state: add() feeds bytes in order, and text() renders what was fed
 * so far as the prefix followed by the hex digits of the hash's canonical byte form. ofFile()
 * streams a whole file through a fresh digest in 1 MiB reads.
 */
#include "engine/files/file_digest.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

struct FileDigest::State {
  // Kept behind State, so the header needs no xxhash include; the state is freed with the
  // FileDigest.
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

FileDigest::FileDigest() : state_(std::make_unique<State>()) { XXH3_128bits_reset(state_->xxh); }

FileDigest::~FileDigest() = default;

void FileDigest::add(const void* data, size_t length) { XXH3_128bits_update(state_->xxh, data, length); }

QByteArray FileDigest::text() const {
  XXH128_canonical_t canonical;
  // Taking the digest leaves the state as it was, so more bytes may be added after text() is
  // called.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
  return QByteArray(kPrefix) +
         QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest).toHex();
}

bool FileDigest::isDigestText(const QByteArray& text) {
  const size_t prefix = std::strlen(kPrefix);
  // The prefix plus 32 lowercase hex digits, 37 bytes in all, as text() produces; uppercase digits
  // or any other length are refused.
  return static_cast<size_t>(text.size()) == prefix + 32 && text.startsWith(kPrefix) &&
         std::all_of(text.begin() + static_cast<qsizetype>(prefix), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray FileDigest::ofFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // An open or read failure gives an empty array, which isDigestText() refuses.
  if (fd < 0) return {};
  FileDigest digest;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    digest.add(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return digest.text();
}
