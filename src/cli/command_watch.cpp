/*
 * Finds which folders sit on network mounts by reading /proc/self/mountinfo, and runs a command
 * while a watch thread keeps asking those mounts, through statfs on detached threads, whether they
 * still answer. fileSystemOf gives the type of the longest mount point holding a path, and
 * isNetworkFileSystem judges that type. run watches only folders that are not ssh addresses and
 * whose type is a network one, and only when a worker channel opens. The watch gives up on the
 * first folder silent for the timeout: it says so on standard error and sends exit status 1 over
 * the worker channel.
 */
#include "cli/command_watch.h"

#include <sys/statfs.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/worker_process.h"
#include "engine/remote/ssh_address.h"

namespace CommandWatch {
namespace {

constexpr int kSomeFailed = 1;

// A mount table's field with its escapes (\040 for a blank: a backslash and three octal digits)
// decoded.
QString unescaped(const QByteArray& field) {
  // \040 decodes as (0<<6)|(4<<3)|0 = 32, a blank. The i + 3 bound makes sure all three digits
  // exist; otherwise the backslash is copied as it is.
  const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return QFile::decodeName(out);
}

// Whether `path` lies at or below `mountPoint`.
bool liesBelow(const QString& path, const QString& mountPoint) {
  // The root holds every path. Otherwise the added slash keeps /mnt/ab out of /mnt/a.
  if (mountPoint == QLatin1String("/")) return true;
  return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// One folder's watch: at most one question to its file system at a time, each on a thread of its
// own that may never come back.
struct Probe {
  QString folder;
  // Shared with the asking thread, which may outlive this probe and the vector it lives in.
  std::shared_ptr<std::atomic<bool>> answered;  // the question asked last was answered
  std::chrono::steady_clock::time_point asked;
};

void ask(Probe& probe) {
  // A fresh flag for each question, so a late answer to an earlier question cannot mark this one
  // answered.
  probe.answered = std::make_shared<std::atomic<bool>>(false);
  probe.asked = std::chrono::steady_clock::now();
  std::thread([folder = QFile::encodeName(probe.folder), answered = probe.answered] {
    struct statfs info {};
    ::statfs(folder.constData(), &info);
    answered->store(true);
  }).detach();
}

}  // namespace

QString fileSystemOf(const QString& path) {
  QFile table(QStringLiteral("/proc/self/mountinfo"));
  if (!table.open(QIODevice::ReadOnly)) return {};
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QString best, type;
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf("-");
    if (fields.size() < 5 || separator < 0 || separator + 1 >= fields.size()) continue;
    const QString mountPoint = unescaped(fields[4]);
    // The longest matching mount point wins. Because of >=, a later line with the same mount point
    // replaces an earlier one.
    if (liesBelow(absolute, mountPoint) && mountPoint.size() >= best.size()) {
      best = mountPoint;
      type = QString::fromLatin1(fields[separator + 1]);
    }
  }
  return type;
}

bool isNetworkFileSystem(const QString& type) {
  static const char* const kNetwork[] = {"nfs",  "nfs4", "cifs",      "smb3",   "smbfs", "ncpfs", "9p",
                                         "ceph", "afs",  "glusterfs", "lustre", "gpfs",  "davfs", "fuse"};
  for (const char* network : kNetwork)
    if (type == QLatin1String(network)) return true;
  return type.startsWith(QLatin1String("fuse."));
}

int run(const QStringList& folders, std::chrono::milliseconds timeout, const std::function<int()>& command) {
  std::vector<Probe> probes;
  for (const QString& folder : folders)
    if (!SshAddress::looksLikeOne(folder) && isNetworkFileSystem(fileSystemOf(folder)))
      probes.push_back({folder, nullptr, {}});
  // With no folder to watch, or no worker channel, the command runs here unwatched.
  if (probes.empty()) return command();
  const int channel = WorkerProcess::startWorker();
  if (channel < 0) return command();

  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // A probe's first question goes out at the first tick, 500 ms in, since `answered` starts
    // null.
    while (!wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return done; })) {
      for (Probe& probe : probes) {
        if (!probe.answered || probe.answered->load()) {
          ask(probe);
          continue;
        }
        const auto silent = std::chrono::steady_clock::now() - probe.asked;
        // With a 30 s timeout, a folder that never answers is given up at the first tick 30 s or
        // more after its question.
        if (silent < timeout) continue;
        const QByteArray said =
            ("vorlund-install: " + probe.folder +
             QStringLiteral(": cannot be reached: its server does not answer (%1 s); given up")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(silent).count()))
                .toLocal8Bit() +
            '\n';
        // stdout is flushed first so lines written before appear ahead of this one.
        std::fflush(stdout);
        std::fwrite(said.constData(), 1, static_cast<size_t>(said.size()), stderr);
        std::fflush(stderr);
        // Only the first silent folder is reported; the watch thread then ends.
        WorkerProcess::sendExitStatus(channel, kSomeFailed);
        return;
      }
    }
  });
  const int status = command();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  // notify_all ends the watch's wait at once instead of at its next tick. join keeps the lambda's
  // references to these locals from outliving them.
  wake.notify_all();
  watch.join();
  return status;
}

}  // namespace CommandWatch
