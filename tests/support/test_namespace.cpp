/*
 * Moves the calling process into a mount namespace of its own, and first into a user namespace
 * mapped to the caller's ids when it is not root. It then makes every mount below / private, so
 * that later mounts do not propagate out.
 */
#include "support/test_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Describes the current errno, so it must run before any other call can change it.
QString systemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}
}  // namespace

QString enterTestNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    // Writing deny to setgroups must come before gid_map, or an unprivileged process may not map
    // groups; each map line gives inside id 0, the outside id and a range of one.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return QStringLiteral("a user and mount namespace was refused: ") + systemText();
    // Root inside, the same user outside: files made keep their owner.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return QStringLiteral("the user namespace could not be mapped: ") + systemText();
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return QStringLiteral("a mount namespace was refused: ") + systemText();
  }
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return QStringLiteral("the mounts could not be made private: ") + systemText();
  return {};
}
