#include "engine/install/server_ini_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/private_names.h"
#include "engine/install/backup_journal.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/numbered_error.h"

namespace ServerIniWrite {
namespace {

// Far beyond any real ini; a bound on what a planted file costs.
constexpr int64_t kMaxIniSize = 16 * 1024 * 1024;

bool renamePath(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString stageBytes(const QString& path, const QByteArray& bytes, mode_t mode) {
  const QString staged =
      QFileInfo(path).path() + QLatin1Char('/') + PrivateNames::next(PrivateNames::kStaged);
  const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw errorFromErrno(errno, QFileInfo(path).path(), true);
  int error = FileOperations::writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error != 0) {
    ::unlink(QFile::encodeName(staged).constData());
    throw errorFromErrno(error, path, false);
  }
  return staged;
}

std::function<void(int)>& afterStep() {
  static std::function<void(int)> hook;
  return hook;
}
void stepDone(int step) {
  if (afterStep()) afterStep()(step);
}

// Keeps the ini as it is in the run's backup, without taking it away: a hard link, or a copy where
// the file system has none.
void keepInBackup(const QString& path, const QString& kept) {
  QDir().mkpath(QFileInfo(kept).path());
  if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0) return;
  FileOperations::copyReplacing(path, kept, true);
}

// The ini is kept in the run's backup (listed in its journal first), and the new one takes its
// name in one rename: at no moment is there no ini, whenever the run is killed.
void replaceIni(const QString& gameFolder, const QString& ini, const QByteArray& bytes,
                BackupJournal& journal) {
  const QString path = gameFolder + QLatin1Char('/') + ini;
  const QString staged = stageBeside(path, bytes);
  std::vector<BackupJournal::Step> steps{{ini, BackupJournal::Change::Replaced, FileIdentity::of(staged)}};
  QString kept;
  try {
    journal.record(steps);
    // Replaced once already in this run: the backup holds the ini as it was before the run.
    if (steps.front().change == BackupJournal::Change::Replaced) {
      kept = journal.backupPathOf(ini);
      keepInBackup(path, kept);
    }
    stepDone(1);
    if (!renamePath(staged, path)) throw errorFromErrno(errno, path, false);
    stepDone(2);
  } catch (const NumberedError&) {
    // A link left in the backup would share the ini's bytes with the ini still in place.
    if (!kept.isEmpty()) ::unlink(QFile::encodeName(kept).constData());
    ::unlink(QFile::encodeName(staged).constData());
    if (steps.front().change == BackupJournal::Change::AlreadyOurs) {
      // Written before in this run: undo must find the version that run left there, still in place.
      std::vector<BackupJournal::Step> still{{ini, BackupJournal::Change::Replaced, FileIdentity::of(path)}};
      journal.record(still);
    }
    journal.forget(steps);
    throw;
  }
  FileOperations::syncFileSystem(gameFolder);
}

}  // namespace

void setAfterStep(std::function<void(int)> hook) { afterStep() = std::move(hook); }

QString stageBeside(const QString& path, const QByteArray& bytes) {
  struct stat was {};
  if (::lstat(QFile::encodeName(path).constData(), &was) != 0) throw errorFromErrno(errno, path, false);
  return stageBytes(path, bytes, was.st_mode & 07777);
}

IniBytes readIni(const QString& gameFolder, const QString& ini) {
  const QString path = gameFolder + QLatin1Char('/') + ini;
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {{}, QStringLiteral("no such file")};
  if (S_ISLNK(info.st_mode))
    return {{}, QStringLiteral("it is a link: the file it leads to is yours to edit")};
  if (!S_ISREG(info.st_mode)) return {{}, QStringLiteral("it is not a regular file")};
  const BoundedRead read = readBounded(path, kMaxIniSize);
  if (!read.bytes) return {{}, read.why};
  return {*read.bytes, {}};
}

Written write(const QString& gameFolder, const QString& ini, const std::vector<Wanted>& wanted,
              BackupJournal& journal, FolderLedger* ledger) {
  Written written;
  QByteArray next;
  const auto planEdit = [&] {
    const IniBytes read = readIni(gameFolder, ini);
    if (!read.why.isEmpty()) {
      written.failed = read.why;
      return;
    }
    QStringList packages;
    for (const Wanted& one : wanted) packages << one.package;
    written.changes = ServerPackagesEdit::plan(ServerPackagesEdit::textOf(read.bytes), packages);
    if (written.changes.empty()) return;
    next = ServerPackagesEdit::apply(read.bytes, written.changes);
    if (next.isEmpty()) written = {{}, QStringLiteral("its text cannot be kept whole")};
  };
  const auto record = [&](AddonLedger& listed) {
    // Read under the ledger's lock, which another run writing here waits for: no other run's edit
    // of the ini falls between this read and this write.
    planEdit();
    for (const ServerPackagesEdit::Change& change : written.changes)
      for (const Wanted& one : wanted)
        if (one.package.compare(change.package, Qt::CaseInsensitive) == 0)
          listed.recordIniLine(one.addonId, {ini, QStringLiteral("ServerPackages"), change.package});
  };
  try {
    if (!ledger)
      planEdit();
    else if (!ledger->stage(record, FolderLedger::Change::Install, journal.runName()))
      return {{}, ledger->why()};
    if (!written.failed.isEmpty() || written.changes.empty()) {
      if (ledger) ledger->drop();
      return written;
    }
    replaceIni(gameFolder, ini, next, journal);
  } catch (const NumberedError& error) {
    if (ledger) ledger->drop();
    return {{}, error.description()};
  }
  if (ledger) ledger->commit();
  return written;
}

}  // namespace ServerIniWrite
