#include "support/ssh_share.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
constexpr long kFuseMagic = 0x65735546;

// Starts `program` with `arguments`, its output to `log`; its pid, or -1.
pid_t spawn(const QString& program, const QStringList& arguments, const QString& log) {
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
  ::setsid();  // a signal to the test's process group does not reach it
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

void endProcess(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// A port on the loopback address no one listens on now.
int freePort() {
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

bool isFuseMount(const QString& folder) {
  struct statfs fs {};
  return ::statfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_type == kFuseMagic;
}

bool runQuietly(const QString& program, const QStringList& arguments, const QString& log) {
  pid_t pid = spawn(program, arguments, log);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processes below `root` (not `root` itself): the server's sessions.
QList<pid_t> descendantsOf(pid_t root) {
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

QString lastLines(const QString& log) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(file.readAll().right(400)).trimmed();
}
}  // namespace

std::unique_ptr<SshShare> SshShare::start(const QString& work, const QString& served,
                                          const QString& mountPoint, QString* whyNot) {
  const QString sshd = QStringLiteral("/usr/sbin/sshd");
  const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
  if (!QFile::exists(sshd) || keygen.isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("sshfs")).isEmpty()) {
    *whyNot = QStringLiteral("OpenSSH's server or sshfs is not installed");
    return nullptr;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *whyNot = QStringLiteral("FUSE cannot be used here (/dev/fuse)");
    return nullptr;
  }
  std::unique_ptr<SshShare> share(new SshShare);
  share->work_ = work;
  share->served_ = served;
  share->mountPoint_ = mountPoint;
  for (const QString& folder : {work, served, mountPoint}) QDir().mkpath(folder);
  const QString log = work + QStringLiteral("/ssh.log");
  const QString hostKey = work + QStringLiteral("/host_key"), key = work + QStringLiteral("/key");
  for (const QString& file : {hostKey, key})
    if (!QFile::exists(file) && !runQuietly(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", file}, log)) {
      *whyNot = QStringLiteral("ssh-keygen failed: ") + lastLines(log);
      return nullptr;
    }
  // The server's folder for privilege separation, private to the test's mount namespace.
  QDir().mkpath(QStringLiteral("/run/sshd"));
  ::mount("tmpfs", "/run/sshd", "tmpfs", 0, "mode=0755");
  share->port_ = freePort();
  QFile config(work + QStringLiteral("/sshd_config"));
  if (!config.open(QIODevice::WriteOnly)) {
    *whyNot = QStringLiteral("the server's settings could not be written");
    return nullptr;
  }
  config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3.pub\n"
                              "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                              "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                              "PidFile none\nSubsystem sftp internal-sftp\n")
                   .arg(share->port_)
                   .arg(hostKey, key)
                   .toLocal8Bit());
  config.close();
  share->server_ = spawn(sshd, {"-D", "-e", "-f", config.fileName()}, log);
  if (!share->mount(whyNot)) return nullptr;
  return share;
}

// Mounts with the README's options, tried until the server listens (it may still be starting).
bool SshShare::mount(QString* whyNot) {
  const passwd* user = ::getpwuid(::geteuid());
  const QString login = user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("root");
  const QString log = work_ + QStringLiteral("/sshfs.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    client_ = spawn(QStandardPaths::findExecutable(QStringLiteral("sshfs")),
                    {"-f", "-p", QString::number(port_), "-o",
                     "IdentityFile=" + work_ +
                         "/key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                         "BatchMode=yes,LogLevel=ERROR,reconnect,ServerAliveInterval=15",
                     login + "@127.0.0.1:" + served_, mountPoint_},
                    log);
    for (int i = 0; i < 20; ++i) {
      if (isFuseMount(mountPoint_)) return true;
      int status = 0;
      if (::waitpid(client_, &status, WNOHANG) == client_) {
        client_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    endProcess(client_);
  }
  *whyNot = QStringLiteral("sshfs could not mount the test's server: ") + lastLines(log) +
            QStringLiteral(" / ") + lastLines(work_ + QStringLiteral("/ssh.log"));
  return false;
}

void SshShare::unmount() {
  endProcess(client_);
  ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
}

void SshShare::dropConnection() { endProcess(client_); }

bool SshShare::remount(QString* whyNot) {
  unmount();
  return mount(whyNot);
}

void SshShare::silenceServer() {
  silenced_ = true;
  for (const pid_t pid : descendantsOf(server_)) ::kill(pid, SIGSTOP);
}

void SshShare::wakeServer() {
  if (!std::exchange(silenced_, false)) return;
  for (const pid_t pid : descendantsOf(server_)) ::kill(pid, SIGCONT);
}

SshShare::~SshShare() {
  // The server's sessions go with it, so nothing waits on them after the test.
  const QList<pid_t> sessions = descendantsOf(server_);
  unmount();
  for (const pid_t pid : sessions) {
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
  }
  endProcess(server_);
}
