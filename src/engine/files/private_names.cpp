#include "engine/files/private_names.h"

#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "engine/files/process_id.h"

namespace PrivateNames {
namespace {
constexpr qint64 kForeignLeftoverAge = 24 * 60 * 60;  // seconds: another computer's run is over by then

QString hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return QStringLiteral("localhost");
  return QString::fromLocal8Bit(name).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// "<host>.<pid>": a network game folder is shared by the computers of a LAN, hence the host.
QString ownerTag() {
  static const QString host = hostName();
  return host + QLatin1Char('.') + QString::number(processId());
}
}  // namespace

QString next(const QLatin1String& prefix) {
  static std::atomic<uint64_t> counter{0};
  return prefix + ownerTag() + QLatin1Char('.') + QString::number(++counter);
}

namespace {
// Whether process `pid` of this host has ended: gone, or a zombie (ended, its status not yet taken
// by its parent, or one of its threads still held in the kernel by a share that went silent).
bool hasEnded(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}
}  // namespace

bool isLeftover(const QFileInfo& info) { return isLeftover(info.fileName(), info.lastModified()); }

bool isLeftover(const QString& name, const QDateTime& modified) {
  QString tag;
  for (const QLatin1String& prefix :
       {kStaged, kInner, kTemporary, kLedger, kNaming, kAdditions, kServerStaged, kServerLock})
    if (name.startsWith(prefix)) tag = name.mid(prefix.size());
  const QStringList parts = tag.split(QLatin1Char('.'));
  if (parts.size() < 3) return false;
  bool valid = false;
  const qint64 pid = parts[parts.size() - 2].toLongLong(&valid);
  if (!valid || pid <= 0) return false;
  const QString host = parts.mid(0, parts.size() - 2).join(QLatin1Char('.'));
  if (host == hostName()) return pid != processId() && hasEnded(pid);
  return modified.secsTo(QDateTime::currentDateTime()) > kForeignLeftoverAge;
}

}  // namespace PrivateNames
