/*
 * Runs OpenSSH's sshd on a free loopback port from a work folder that holds its keys, settings and
 * log, and controls it with signals. Child processes are started through spawnQuietly in their own
 * session and ended through endSpawned. Sessions are found by walking /proc for descendants of the
 * listening sshd. silence and wake stop and resume the whole process tree, dropSessions kills only
 * the sessions, and the destructor kills sessions first and then the server. start returns before
 * sshd listens, so callers wait with waitUntilListening.
 */
#include "support/ssh_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

// The argument bytes are built before the fork, and the child points argv into its own copies. The
// log is opened for appending, so several processes can share it. When exec fails, the child exits
// with 127, which the parent sees as a failed run. A failed fork returns -1.
pid_t spawnQuietly(const QString& program, const QStringList& arguments, const QString& log) {
  std::vector<QByteArray> words{QFile::encodeName(program)};
  for (const QString& argument : arguments) words.push_back(argument.toLocal8Bit());
  const QByteArray logName = QFile::encodeName(log);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  FILE* out = std::fopen(logName.constData(), "a");
  if (out) {
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(out), STDERR_FILENO);
  }
  ::setsid();
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// pid is set to -1 afterwards, so a second call, or a call on a process never started, does
// nothing.
void endSpawned(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

QString lastLinesOf(const QString& log) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Only the last 400 bytes of the log are kept, trimmed, to stay short enough for a message.
  return QString::fromLocal8Bit(file.readAll().right(400)).trimmed();
}

namespace {
// A port on the loopback address no one listens on now.
int freePort() {
  // Binding to port 0 lets the kernel pick an unused port, which is read back before the socket
  // closes. The result is 0 if bind or getsockname fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool runQuietly(const QString& program, const QStringList& arguments, const QString& log) {
  pid_t pid = spawnQuietly(program, arguments, log);
  int status = 0;
  // Success only for a normal exit with status 0; death by a signal or a failed spawn counts as
  // failure.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processes below `root` (not `root` itself): the server's sessions.
QList<pid_t> descendantsOf(pid_t root) {
  // Repeats full passes over /proc, adding any process whose parent is already found, until a pass
  // adds none. Grandchildren found before their parents are therefore picked up on a later pass.
  // The root is dropped at the end.
  QList<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool number = false;
      const pid_t pid = entry.toInt(&number);
      if (!number || found.contains(pid)) continue;
      QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      const QByteArray line = stat.readAll();
      // "pid (comm) state ppid ...": comm may hold blanks, so read after its closing parenthesis.
      const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (fields.size() > 1 && found.contains(static_cast<pid_t>(fields[1].toInt()))) {
        found << pid;
        grew = true;
      }
    }
  }
  found.removeFirst();
  return found;
}
}  // namespace

std::unique_ptr<SshServer> SshServer::startSftpServer(const QString& work, const QString& options,
                                                      const QString& sftpLog, QString* whyNot) {
  QDir().mkpath(work);
  const QString script = work + QStringLiteral("/sftp-server.sh");
  // sshd's Subsystem line names one command, so a wrapper script carries the options and the
  // optional logging; its stderr is appended to sftpLog.
  QByteArray text = "#!/bin/sh\nexec /usr/lib/openssh/sftp-server " + options.toUtf8();
  if (!sftpLog.isEmpty()) text += " -e -l INFO 2>>" + QFile::encodeName(sftpLog);
  QFile file(script);
  // Bytes written are compared with the text plus its newline, so a short write also fails.
  if (!file.open(QIODevice::WriteOnly) || file.write(text + "\n") != text.size() + 1) {
    *whyNot = script + QStringLiteral(": ") + file.errorString();
    return nullptr;
  }
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return start(work, script, whyNot);
}

std::unique_ptr<SshServer> SshServer::start(const QString& work, const QString& sftp, QString* whyNot) {
  const QString sshd = QStringLiteral("/usr/sbin/sshd");
  const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
  if (!QFile::exists(sshd) || keygen.isEmpty()) {
    *whyNot = QStringLiteral("OpenSSH's server is not installed");
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<SshServer> server(new SshServer);
  server->work_ = work;
  QDir().mkpath(work);
  const QString log = server->log();
  const QString hostKey = work + QStringLiteral("/host_key");
  // Keys are made only when missing, so a reused work folder keeps the same host key and login
  // key; -N "" gives them no passphrase.
  for (const QString& file : {hostKey, server->keyFile()})
    if (!QFile::exists(file) && !runQuietly(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", file}, log)) {
      *whyNot = QStringLiteral("ssh-keygen failed: ") + lastLinesOf(log);
      return nullptr;
    }
  // The server's folder for privilege separation, private to the test's mount namespace.
  QDir().mkpath(QStringLiteral("/run/sshd"));
  ::mount("tmpfs", "/run/sshd", "tmpfs", 0, "mode=0755");
  server->port_ = freePort();
  QFile config(work + QStringLiteral("/sshd_config"));
  if (!config.open(QIODevice::WriteOnly)) {
    *whyNot = QStringLiteral("the server's settings could not be written");
    return nullptr;
  }
  // AuthorizedKeysFile is the login key's own .pub file, so the test key opens the current user's
  // account. StrictModes no skips the ownership checks on those files.
  config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3.pub\n"
                              "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                              "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                              "PidFile none\nSubsystem sftp %4\n")
                   .arg(server->port_)
                   .arg(hostKey, server->keyFile(), sftp)
                   .toLocal8Bit());
  config.close();
  // -D keeps sshd in the foreground, so the pid is the listening server itself, and -e sends its
  // log to stderr, into the log file.
  server->server_ = spawnQuietly(sshd, {"-D", "-e", "-f", config.fileName()}, log);
  return server;
}

QString SshServer::login() const {
  const passwd* user = ::getpwuid(::geteuid());
  // Falls back to "root" when the user lookup fails.
  return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("root");
}

QString SshServer::clientConfig(bool knowHostKey) const {
  const QString knownHosts =
      work_ + (knowHostKey ? QStringLiteral("/known_hosts") : QStringLiteral("/no_hosts"));
  if (knowHostKey) {
    QFile hostKey(work_ + QStringLiteral("/host_key.pub"));
    QFile known(knownHosts);
    if (hostKey.open(QIODevice::ReadOnly) && known.open(QIODevice::WriteOnly))
      known.write(QStringLiteral("[127.0.0.1]:%1 ").arg(port_).toLocal8Bit() + hostKey.readAll());
  } else {
    QFile::remove(knownHosts);
  }
  const QString file =
      work_ + (knowHostKey ? QStringLiteral("/client_config") : QStringLiteral("/stranger_config"));
  QFile config(file);
  if (config.open(QIODevice::WriteOnly))
    config.write(QStringLiteral("IdentityFile %1\nIdentitiesOnly yes\nUserKnownHostsFile %2\n"
                                "GlobalKnownHostsFile /dev/null\nStrictHostKeyChecking yes\nLogLevel ERROR\n")
                     .arg(keyFile(), knownHosts)
                     .toLocal8Bit());
  return file;
}

bool SshServer::waitUntilListening() const {
  // Tries a fresh connect every 50 ms for up to 10 seconds, about 200 attempts; a refused
  // connection means sshd is not listening yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (listening) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SshServer::silence() {
  silenced_ = true;
  // Descendants are gathered before anything is stopped, then the server and its sessions are all
  // stopped with SIGSTOP.
  QList<pid_t> all = descendantsOf(server_);
  all << server_;
  for (const pid_t pid : all) ::kill(pid, SIGSTOP);
}

void SshServer::wake() {
  // exchange clears the flag and tells whether it was set, so wake does nothing unless silence
  // came first.
  if (!std::exchange(silenced_, false)) return;
  QList<pid_t> all = descendantsOf(server_);
  all << server_;
  for (const pid_t pid : all) ::kill(pid, SIGCONT);
}

void SshServer::dropSessions() {
  // Only the descendants are killed, so the listening sshd stays and takes new connections.
  for (const pid_t pid : descendantsOf(server_)) {
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
  }
}

SshServer::~SshServer() {
  // The server's sessions go with it, so nothing waits on them after the test.
  dropSessions();
  // Sessions are dropped first, then the server is killed and reaped.
  endSpawned(server_);
}
