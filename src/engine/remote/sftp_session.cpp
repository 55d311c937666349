/*
 * Speaks SFTP version 3 to a server through an ssh child process joined to this one by a socket
 * pair. open() builds a session and start() forks ssh, sends the init packet and records the
 * extension names the version reply lists. Every request goes through send(), which frames it with
 * a fresh id, and receive(), which reads one packet and checks that it answers that id. statusOf()
 * turns a reply into a Status. Once the connection fails, lost() keeps the first reason and kills
 * ssh, and every later request reports that reason. Requests go one at a time, except in write(),
 * which keeps several chunks in flight.
 */
#include "engine/remote/sftp_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLatin1Char>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

// The packet types of SFTP version 3.
enum : uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kSetstat = 9,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kStat = 17,
  kRename = 18,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};
// Open flags and attribute flags.
constexpr uint32_t kFlagRead = 0x01, kFlagWrite = 0x02, kFlagCreate = 0x08, kFlagTruncate = 0x10,
                   kFlagExclusive = 0x20;
// attributes() reads these in this order, each only when its flag is set.
constexpr uint32_t kAttrSize = 0x01, kAttrOwner = 0x02, kAttrPermissions = 0x04, kAttrTimes = 0x08,
                   kAttrExtended = 0x80000000;
// What a packet may hold at most: a read's data and its header, with room to spare.
constexpr uint32_t kLargestPacket = 256 * 1024;
// With 32 requests of 32 KiB each, one write() has at most 1 MiB waiting on the server's answers.
constexpr uint32_t kWriteChunk = 32 * 1024;
constexpr int kWritesInFlight = 32;

// Big-endian, as SFTP numbers are: 5 goes out as the bytes 00 00 00 05.
void putU32(QByteArray& out, uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}
void putU64(QByteArray& out, uint64_t value) {
  putU32(out, uint32_t(value >> 32));
  putU32(out, uint32_t(value));
}
// An SFTP string is its length as a u32, then its bytes with no terminator: two bytes go out as 00
// 00 00 02 and then those two.
void putString(QByteArray& out, const QByteArray& text) {
  putU32(out, uint32_t(text.size()));
  out.append(text);
}
// Paths travel as the server's file system names them: bytes, as this machine encodes its own.
QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

// Reads the fields of a reply in order; a reply cut short reads as zeros and marks itself bad.
class Fields {
 public:
  // Keeps a reference, so the bytes must outlive the reader; a temporary reply lives to the end of
  // the full expression that reads it.
  explicit Fields(const QByteArray& bytes) : bytes_(bytes) {}
  bool bad() const { return bad_; }
  uint32_t u32() {
    if (!has(4)) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData() + at_);
    at_ += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  uint64_t u64() {
    const uint64_t high = u32();
    return (high << 32) | u32();
  }
  // A length beyond what is left yields an empty string and marks the reader bad without moving
  // on, so every later read gives zero.
  QByteArray string() {
    const uint32_t length = u32();
    if (!has(length)) return {};
    const QByteArray text = bytes_.mid(at_, length);
    at_ += length;
    return text;
  }
  // The owner field is a uid and a gid (two u32s), read as one u64 and dropped. The times are the
  // access time and then the modification time, and only the second is kept. The loop over
  // extended pairs stops once the reader is bad, so a cut reply with a huge count cannot spin.
  SftpSession::Attributes attributes() {
    SftpSession::Attributes attributes;
    const uint32_t flags = u32();
    if (flags & kAttrSize) attributes.size = u64();
    if (flags & kAttrOwner) u64();
    if (flags & kAttrPermissions) attributes.permissions = u32();
    if (flags & kAttrTimes) {
      u32();
      attributes.modified = u32();
    }
    if (flags & kAttrExtended)
      for (uint32_t count = u32(); count > 0 && !bad_; --count) {
        string();
        string();
      }
    return attributes;
  }

 private:
  // Once bad, always bad: later reads fail even if bytes remain.
  bool has(qsizetype length) {
    if (!bad_ && bytes_.size() - at_ >= length) return true;
    bad_ = true;
    return false;
  }
  const QByteArray& bytes_;
  qsizetype at_ = 0;
  bool bad_ = false;
};

// The words of a status a server sends without a message.
QString statusText(uint32_t code) {
  // Used only when the server's message is empty or just "Failure".
  switch (code) {
    case SftpSession::kEof:
      return QStringLiteral("end of file");
    case SftpSession::kNoSuchFile:
      return QStringLiteral("no such file");
    case SftpSession::kPermissionDenied:
      return QStringLiteral("permission denied");
    case SftpSession::kUnsupported:
      return QStringLiteral("not supported by the server");
    default:
      return QStringLiteral("failed (SFTP status %1)").arg(code);
  }
}

}  // namespace

SftpSession::SftpSession(SshAddress address, Options options)
    : address_(std::move(address)), options_(std::move(options)) {}

// giveUp() kills ssh unless that already happened. The exchange lets only one caller reap the
// child, and waitpid leaves no zombie behind. The fds are closed afterwards.
SftpSession::~SftpSession() {
  giveUp();
  if (const pid_t child = child_.exchange(-1); child > 0) ::waitpid(child, nullptr, 0);
  for (int fd : {socket_, errors_})
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<SftpSession> SftpSession::open(const SshAddress& address, const Options& options,
                                               QString* why) {
  // When start() fails, this unique_ptr's destructor kills and reaps whatever child was started.
  std::unique_ptr<SftpSession> session(new SftpSession(address, options));
  if (!session->start(why)) return nullptr;
  return session;
}

// Starts ssh with the server's SFTP subsystem on a socket (a pipe would end this process with
// SIGPIPE once ssh is gone), in a process group of its own (Ctrl-C at the terminal is this
// program's to handle, not ssh's). It ends with this process however that ends: its end of the
// socket is then closed, and ssh ends the session at that end of its input. (A death signal would
// be tied to the thread that started it, which may end first.)
bool SftpSession::start(QString* why) {
  // Both ends of the socket pair are two-way, so conversation[1] serves as ssh's stdin and stdout.
  // The errors pipe carries its stderr, which is read only to explain a failed start.
  int conversation[2], errors[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, conversation) != 0 ||
      ::pipe2(errors, O_CLOEXEC) != 0) {
    *why = address_.shown() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // Found before the fork: between fork and exec only calls that take no lock may run.
  const QString program = QStandardPaths::findExecutable(options_.sshProgram);
  if (program.isEmpty()) {
    *why = address_.shown() + QStringLiteral(": the OpenSSH client (") + options_.sshProgram +
           QStringLiteral(") is not installed");
    ::close(conversation[0]);
    ::close(conversation[1]);
    ::close(errors[0]);
    ::close(errors[1]);
    return false;
  }
  // BatchMode=yes keeps ssh from ever prompting. argv points into the buffers of `words`, so
  // `words` must stay alive until execv.
  std::vector<QByteArray> words{QFile::encodeName(program), "-o", "BatchMode=yes"};
  for (const QString& word : options_.sshOptions) words.push_back(word.toLocal8Bit());
  for (const QString& word : address_.sshArguments()) words.push_back(word.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // In the child, _exit(127) follows a failed exec, so the child never returns into this program's
  // code or runs its destructors.
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(conversation[1], STDIN_FILENO);
    ::dup2(conversation[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(conversation[1]);
  ::close(errors[1]);
  // The parent closed the child's ends just above, so a read here sees end of stream once ssh
  // exits. The fds are stored even when the fork failed, so the destructor closes them.
  socket_ = conversation[0];
  errors_ = errors[0];
  if (child < 0) {
    *why = address_.shown() + QStringLiteral(": ssh could not be started");
    return false;
  }
  // Set only for a real child: giveUp() and the destructor act only on a positive pid.
  child_ = child;

  // Init carries no request id, so it is framed by hand rather than through send(). Its length of
  // 5 counts the type byte and the four-byte version, so the bytes are 00 00 00 05, then 01, then
  // 00 00 00 03.
  QByteArray init;
  putU32(init, 5);
  init.append(char(kInit));
  putU32(init, 3);
  QString broken;
  if (writeAll(init))
    if (const std::optional<Reply> reply = readPacket(&broken); reply && reply->type == kVersion) {
      // After the version come name/data pairs until the body runs out. The loop ends on the first
      // short read, and a name counts only if its data was read whole too.
      Fields fields(reply->body);
      fields.u32();  // the server's version: 3 for OpenSSH
      while (!fields.bad()) {
        const QByteArray name = fields.string();
        fields.string();
        if (!fields.bad()) extensions_ << QString::fromLatin1(name);
      }
      return true;
    }
  // A timeout is reported as such. Otherwise ssh's stderr explains the failure. childSaid() runs
  // before giveUp(), so ssh has up to two seconds to finish its message before it is killed.
  if (timedOut_) {
    giveUp();
    *why = address_.shown() +
           QStringLiteral(": the server did not answer for %1 s").arg(options_.timeoutSeconds);
    return false;
  }
  *why = whyNotReached(childSaid());
  giveUp();
  return false;
}

// Why ssh did not reach the server, in words an admin acts on.
QString SftpSession::whyNotReached(const QString& said) const {
  // Builds the command an admin can run by hand. For user "a", host "h" and port 2222 it gives
  // "ssh -p 2222 a@h"; port 0 leaves out -p.
  QString login = address_.host;
  if (!address_.user.isEmpty()) login = address_.user + QLatin1Char('@') + login;
  const QString ssh = QStringLiteral("ssh ") +
                      (address_.port != 0 ? QStringLiteral("-p %1 ").arg(address_.port) : QString()) + login;
  const QString server = address_.shown() + QStringLiteral(": ");
  // Checked first, so a changed key is reported as such even when the output also holds the words
  // tested next.
  if (said.contains(QStringLiteral("IDENTIFICATION HAS CHANGED")))
    return server +
           QStringLiteral(
               "the server's host key has changed since ssh last met it; Vorlund does not "
               "connect until you have checked why and fixed known_hosts (") +
           ssh + QLatin1Char(')');
  if (said.contains(QStringLiteral("Host key verification failed")) ||
      said.contains(QStringLiteral("No ED25519 host key is known")) ||
      said.contains(QStringLiteral("host key is known")))
    return server +
           QStringLiteral(
               "ssh does not know the server's host key, and Vorlund never accepts one "
               "for you: connect once with '") +
           ssh + QStringLiteral("' and accept it, or add it to ~/.ssh/known_hosts");
  if (said.contains(QStringLiteral("Permission denied")))
    return server +
           QStringLiteral(
               "the server refused the login without a password (Vorlund asks for none): "
               "give ssh a key or an agent for it (") +
           ssh + QLatin1Char(')');
  // The fallback is the last line of what ssh printed, with surrounding whitespace dropped.
  const QString lastLine = said.trimmed().section(QLatin1Char('\n'), -1);
  return server + QStringLiteral("ssh could not open SFTP there") +
         (lastLine.isEmpty() ? QString() : QStringLiteral(": ") + lastLine);
}

// What the child said on its standard error so far, waiting briefly for it to end first.
QString SftpSession::childSaid() {
  // Polls in 100 ms steps for at most 2 s and stops at end of stream or an error. Text is appended
  // only while under 64 KiB, so one 4 KiB read can pass that bound. errorText_ keeps growing
  // across calls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (errors_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{errors_, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n <= 0) break;
    if (errorText_.size() < 64 * 1024) errorText_.append(buffer, n);
  }
  return QString::fromLocal8Bit(errorText_);
}

void SftpSession::giveUp() {
  // The exchange makes only the first call kill ssh. waitFor() checks givenUp_ at least every 250
  // ms, so a request waiting in another thread stops within that time.
  if (givenUp_.exchange(true)) return;
  if (const pid_t child = child_.load(); child > 0) ::kill(child, SIGKILL);
}

SftpSession::Status SftpSession::lost(const QString& why) {
  // Only the first reason is kept, so failures caused by the giveUp() itself still report the
  // original cause.
  if (lostWhy_.isEmpty()) lostWhy_ = why;
  giveUp();
  return {kNoConnection, address_.shown() + QStringLiteral(": ") + lostWhy_};
}

// Waits for the socket to be ready for `events`, up to the timeout; false when it never was (then
// `timedOut` is set), or the server was given up meanwhile.
namespace {
// The deadline starts anew on each call, so the timeout bounds a silence, not a whole request.
// EINTR is retried; any other poll error returns false without setting timedOut.
bool waitFor(int fd, short events, int timeoutSeconds, const std::atomic<bool>& givenUp, bool* timedOut) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    if (givenUp.load()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      *timedOut = true;
      return false;
    }
    pollfd wait{fd, events, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, 250)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}
}  // namespace

// MSG_NOSIGNAL keeps a vanished ssh from raising SIGPIPE. A send of 0 bytes counts as a broken
// connection.
bool SftpSession::writeAll(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    if (!waitFor(socket_, POLLOUT, options_.timeoutSeconds, givenUp_, &timedOut_)) return false;
    const ssize_t n = ::send(socket_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// recv returning 0 means ssh closed its end, which counts as a failure here.
bool SftpSession::readExactly(char* into, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (!waitFor(socket_, POLLIN, options_.timeoutSeconds, givenUp_, &timedOut_)) return false;
    const ssize_t n = ::recv(socket_, into + done, length - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The length covers the type byte, the four-byte id and the body: a 10-byte body is framed with
// length 15. Id 0 is the failure mark that receive() turns into no reply.
uint32_t SftpSession::send(uint8_t type, const QByteArray& body) {
  const uint32_t id = nextId_++;
  QByteArray packet;
  putU32(packet, uint32_t(body.size() + 5));
  packet.append(char(type));
  putU32(packet, id);
  packet.append(body);
  if (!connected() || !writeAll(packet)) {
    lost(givenUp_.load() && lostWhy_.isEmpty() ? QStringLiteral("given up")
                                               : QStringLiteral("the connection to the server is gone"));
    return 0;
  }
  return id;
}

// One packet: its type and what follows it; none, with why, when none came whole.
std::optional<SftpSession::Reply> SftpSession::readPacket(QString* why) {
  // Five bytes: the four-byte length and the type.
  char header[5];
  if (!readExactly(header, 5)) {
    *why = timedOut_ ? QStringLiteral("the server did not answer for %1 s").arg(options_.timeoutSeconds)
           : givenUp_.load() ? QStringLiteral("given up")
                             : QStringLiteral("the connection to the server is gone");
    return std::nullopt;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(header);
  const uint32_t length = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
  // The length includes the type byte, so 0 is impossible. More than 256 KiB is taken for a stream
  // that is not SFTP rather than allocated.
  if (length < 1 || length > kLargestPacket) {
    *why = QStringLiteral("the server sent a packet that is not SFTP");
    return std::nullopt;
  }
  Reply packet;
  packet.type = h[4];
  packet.body.resize(length - 1);
  if (!readExactly(packet.body.data(), length - 1)) {
    *why = QStringLiteral("the connection broke off inside a reply");
    return std::nullopt;
  }
  return packet;
}

std::optional<SftpSession::Reply> SftpSession::receive(uint32_t id) {
  if (id == 0) return std::nullopt;
  QString why;
  std::optional<Reply> reply = readPacket(&why);
  // Every reply handled here starts with the request id, so a body under four bytes is malformed.
  if (reply && reply->body.size() < 4) why = QStringLiteral("the server sent a packet that is not SFTP");
  if (!why.isEmpty()) {
    lost(why);
    return std::nullopt;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(reply->body.constData());
  const uint32_t replyId = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
  // Requests are answered in the order they were sent: another id is a server out of step.
  if (replyId != id) {
    lost(QStringLiteral("the server answered out of order"));
    return std::nullopt;
  }
  // Drops the id so the body starts at the reply's own fields.
  reply->body.remove(0, 4);
  return reply;
}

std::optional<SftpSession::Reply> SftpSession::request(uint8_t type, const QByteArray& body) {
  return receive(send(type, body));
}

// A missing reply reports the connection's lost reason. A reply of another type than status is a
// plain failure. An ok status carries no text.
SftpSession::Status SftpSession::statusOf(const std::optional<Reply>& reply) const {
  if (!reply) return {kNoConnection, address_.shown() + QStringLiteral(": ") + lostWhy_};
  if (reply->type != kStatus) return {kFailure, QStringLiteral("an unexpected reply")};
  Fields fields(reply->body);
  const uint32_t code = fields.u32();
  QString message = QString::fromUtf8(fields.string());
  if (code != kOk && (message.isEmpty() || message == QLatin1String("Failure"))) message = statusText(code);
  return {code, code == kOk ? QString() : message};
}

// kStat follows a symbolic link; kLstat describes the link itself.
std::optional<SftpSession::Attributes> SftpSession::attributes(uint8_t type, const QString& path,
                                                               Status* status) {
  QByteArray body;
  putString(body, pathBytes(path));
  const std::optional<Reply> reply = request(type, body);
  if (reply && reply->type == kAttrs) {
    *status = {};
    Fields fields(reply->body);
    return fields.attributes();
  }
  *status = statusOf(reply);
  return std::nullopt;
}

std::optional<SftpSession::Attributes> SftpSession::stat(const QString& path, Status* status) {
  return attributes(kStat, path, status);
}
std::optional<SftpSession::Attributes> SftpSession::lstat(const QString& path, Status* status) {
  return attributes(kLstat, path, status);
}

// Opens the folder, then reads batches until a reply is not a name list. Only an end-of-file
// status is a normal end; any other end drops what was read and reports it. The handle is closed
// in either case, and the close's status is ignored.
std::optional<QList<SftpSession::Entry>> SftpSession::list(const QString& folder, Status* status) {
  QByteArray body;
  putString(body, pathBytes(folder));
  std::optional<Reply> reply = request(kOpendir, body);
  if (!reply || reply->type != kHandle) {
    *status = statusOf(reply);
    return std::nullopt;
  }
  const QByteArray handle = Fields(reply->body).string();
  QList<Entry> entries;
  for (;;) {
    QByteArray next;
    putString(next, handle);
    reply = request(kReaddir, next);
    if (!reply || reply->type != kName) break;
    Fields fields(reply->body);
    // A batch cut short stops early, and an entry read from a bad reply is not added.
    for (uint32_t count = fields.u32(); count > 0 && !fields.bad(); --count) {
      Entry entry;
      entry.name = QFile::decodeName(fields.string());
      fields.string();  // the long name, as ls would print it
      entry.attributes = fields.attributes();
      if (!fields.bad() && entry.name != QLatin1String(".") && entry.name != QLatin1String(".."))
        entries << entry;
    }
  }
  const Status ended = statusOf(reply);
  close(handle);
  if (ended.code != kEof) {
    *status = ended;
    return std::nullopt;
  }
  *status = {};
  return entries;
}

// The attributes sent with the mkdir are the permission flag and then mode 0755.
SftpSession::Status SftpSession::makeFolder(const QString& path) {
  QByteArray body;
  putString(body, pathBytes(path));
  putU32(body, kAttrPermissions);
  putU32(body, 0755);
  return statusOf(request(kMkdir, body));
}

SftpSession::Status SftpSession::removeFolder(const QString& path) {
  QByteArray body;
  putString(body, pathBytes(path));
  return statusOf(request(kRmdir, body));
}

SftpSession::Status SftpSession::remove(const QString& path) {
  QByteArray body;
  putString(body, pathBytes(path));
  return statusOf(request(kRemove, body));
}

// A name the version reply did not list is refused here without any packet.
SftpSession::Status SftpSession::extended(const QString& name, const QByteArray& arguments) {
  if (!offers(name)) return {kUnsupported, name + QStringLiteral(" is not offered by the server")};
  QByteArray body;
  putString(body, name.toLatin1());
  body.append(arguments);
  return statusOf(request(kExtended, body));
}

// Where posix-rename is offered, every rename goes through it, which replaces an existing target.
// Only the plain v3 request is left to refuse one.
SftpSession::Status SftpSession::rename(const QString& from, const QString& to) {
  QByteArray paths;
  putString(paths, pathBytes(from));
  putString(paths, pathBytes(to));
  if (offers(QStringLiteral("posix-rename@openssh.com")))
    return extended(QStringLiteral("posix-rename@openssh.com"), paths);
  return statusOf(request(kRename, paths));
}

SftpSession::Status SftpSession::hardlink(const QString& from, const QString& to) {
  QByteArray paths;
  putString(paths, pathBytes(from));
  putString(paths, pathBytes(to));
  return extended(QStringLiteral("hardlink@openssh.com"), paths);
}

// The statvfs reply is eleven u64s. The fragment size is kept as blockSize because the available
// count is in fragments: 4096 and 1000 mean 4,096,000 bytes. Bit 0x1 of the flags is the read-only
// flag.
std::optional<SftpSession::FileSystem> SftpSession::fileSystem(const QString& path, Status* status) {
  const QString name = QStringLiteral("statvfs@openssh.com");
  if (!offers(name)) {
    *status = {kUnsupported, name + QStringLiteral(" is not offered by the server")};
    return std::nullopt;
  }
  QByteArray body;
  putString(body, name.toLatin1());
  putString(body, pathBytes(path));
  const std::optional<Reply> reply = request(kExtended, body);
  if (!reply || reply->type != kExtendedReply) {
    *status = statusOf(reply);
    return std::nullopt;
  }
  Fields fields(reply->body);
  FileSystem system;
  fields.u64();  // the block size; space is counted in fragments
  system.blockSize = fields.u64();
  fields.u64();  // blocks
  fields.u64();  // free blocks
  system.blocksAvailable = fields.u64();
  for (int i = 0; i < 4; ++i) fields.u64();  // files, free and available files, file system id
  system.readOnly = (fields.u64() & 0x1) != 0;
  *status = fields.bad() ? Status{kFailure, QStringLiteral("a short statvfs reply")} : Status{};
  if (fields.bad()) return std::nullopt;
  return system;
}

// Permissions 0 send an empty attribute set (flags 0), leaving the mode to the server; otherwise
// the permission flag and the mode follow.
std::optional<QByteArray> SftpSession::openFile(const QString& path, uint32_t flags, uint32_t permissions,
                                                Status* status) {
  QByteArray body;
  putString(body, pathBytes(path));
  putU32(body, flags);
  putU32(body, permissions != 0 ? kAttrPermissions : 0);
  if (permissions != 0) putU32(body, permissions);
  const std::optional<Reply> reply = request(kOpen, body);
  if (reply && reply->type == kHandle) {
    *status = {};
    return Fields(reply->body).string();
  }
  *status = statusOf(reply);
  return std::nullopt;
}

// The exclusive flag makes the open fail when the file is already there; ServerLock's lock depends
// on it.
std::optional<QByteArray> SftpSession::create(const QString& path, bool exclusive, uint32_t permissions,
                                              Status* status) {
  return openFile(path, kFlagWrite | kFlagCreate | kFlagTruncate | (exclusive ? kFlagExclusive : 0),
                  permissions, status);
}

std::optional<QByteArray> SftpSession::openForReading(const QString& path, Status* status) {
  return openFile(path, kFlagRead, 0, status);
}

// Opens for writing without truncating. SFTP writes carry their own offset, so adding to the end
// means writing at the current size.
std::optional<QByteArray> SftpSession::openForAdding(const QString& path, Status* status) {
  return openFile(path, kFlagWrite | kFlagCreate, 0644, status);
}

// A setstat that carries only the size attribute.
SftpSession::Status SftpSession::truncate(const QString& path, uint64_t size) {
  QByteArray body;
  putString(body, pathBytes(path));
  putU32(body, kAttrSize);
  putU64(body, size);
  return statusOf(request(kSetstat, body));
}

// Replies are read in send order. The first failing status is remembered, but the later replies
// are still read so that the ids stay in step; only a lost connection returns at once. For 100 KiB
// the chunks are 32, 32, 32 and 4 KiB, at offset+0, +32768, +65536 and +98304. Empty data sends
// nothing and returns ok.
SftpSession::Status SftpSession::write(const QByteArray& handle, uint64_t offset, const QByteArray& data) {
  // Requests go out while earlier ones are answered, so a far server is not waited on per chunk.
  std::deque<uint32_t> inFlight;
  Status worst;
  qsizetype sent = 0;
  while (sent < data.size() || !inFlight.empty()) {
    while (sent < data.size() && inFlight.size() < size_t(kWritesInFlight)) {
      QByteArray body;
      putString(body, handle);
      putU64(body, offset + uint64_t(sent));
      const qsizetype length = std::min<qsizetype>(kWriteChunk, data.size() - sent);
      putString(body, QByteArray::fromRawData(data.constData() + sent, length));
      const uint32_t id = send(kWrite, body);
      // send() has already called lost(), so this status carries that reason.
      if (id == 0) return statusOf(std::nullopt);
      inFlight.push_back(id);
      sent += length;
    }
    const Status status = statusOf(receive(inFlight.front()));
    inFlight.pop_front();
    if (status.code == kNoConnection) return status;
    if (!status.ok() && worst.ok()) worst = status;
  }
  return worst;
}

std::optional<QByteArray> SftpSession::read(const QByteArray& handle, uint64_t offset, uint32_t length,
                                            Status* status) {
  QByteArray body;
  putString(body, handle);
  putU64(body, offset);
  // Capped at 255 KiB, so the data reply and its header fit in kLargestPacket. The server may
  // return fewer bytes than asked.
  putU32(body, std::min(length, kLargestPacket - 1024));
  const std::optional<Reply> reply = request(kRead, body);
  if (reply && reply->type == kData) {
    *status = {};
    return Fields(reply->body).string();
  }
  *status = statusOf(reply);
  // End of file comes back as an empty chunk, which is how callers tell that the file has ended.
  if (status->code == kEof) {
    *status = {};
    return QByteArray();
  }
  return std::nullopt;
}

// Each read starts at the bytes held so far, so short reads need no other handling. A file of
// exactly `limit` bytes is accepted, while one byte more fails with "too large", the text
// RemoteUndo's readJournal() tests. Because lstat is used, a symbolic link is refused as not
// regular.
std::optional<QByteArray> SftpSession::readWhole(const QString& path, uint64_t limit, Status* status) {
  // Only a regular file: opening a FIFO planted there would hold the server's side until the timeout.
  const std::optional<Attributes> there = lstat(path, status);
  if (!there) return std::nullopt;
  if (!there->isRegularFile()) {
    *status = {kFailure, QStringLiteral("not a regular file")};
    return std::nullopt;
  }
  const std::optional<QByteArray> handle = openForReading(path, status);
  if (!handle) return std::nullopt;
  QByteArray text;
  for (;;) {
    const std::optional<QByteArray> chunk = read(*handle, uint64_t(text.size()), 64 * 1024, status);
    if (!chunk) break;
    if (uint64_t(text.size()) + uint64_t(chunk->size()) > limit) {
      *status = {kFailure, QStringLiteral("too large")};
      break;
    }
    if (chunk->isEmpty()) {
      close(*handle);
      return text;
    }
    text += *chunk;
  }
  close(*handle);
  return std::nullopt;
}

// Uses the fsync extension, so a server that does not offer it answers kUnsupported.
SftpSession::Status SftpSession::sync(const QByteArray& handle) {
  QByteArray body;
  putString(body, handle);
  return extended(QStringLiteral("fsync@openssh.com"), body);
}

// After the close, the handle is no longer valid.
SftpSession::Status SftpSession::close(const QByteArray& handle) {
  QByteArray body;
  putString(body, handle);
  return statusOf(request(kClose, body));
}
