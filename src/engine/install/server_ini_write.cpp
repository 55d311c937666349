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

// The old ini goes into the run's backup (listed in its journal first), the new one takes its
// name; `stageLedger` writes the ledger's next version once the run's folder is known.
void replaceIni(const QString& gameFolder, const QString& ini, const QByteArray& bytes,
                BackupJournal& journal, const std::function<void()>& stageLedger) {
  const QString path = gameFolder + QLatin1Char('/') + ini;
  const QString staged = stageBeside(path, bytes);
  std::vector<BackupJournal::Step> steps{{ini, BackupJournal::Change::Replaced, FileIdentity::of(staged)}};
  QString aside;
  try {
    journal.record(steps);
    stageLedger();
    // Replaced once already in this run: the backup holds the ini as it was before the run.
    if (steps.front().change == BackupJournal::Change::Replaced) {
      aside = journal.backupPathOf(ini);
      QDir().mkpath(QFileInfo(aside).path());
      if (!renamePath(path, aside)) {
        const int error = errno;
        aside.clear();
        throw errorFromErrno(error, path, false);
      }
    }
    if (!renamePath(staged, path)) throw errorFromErrno(errno, path, false);
  } catch (const NumberedError&) {
    if (!aside.isEmpty()) renamePath(aside, path);
    ::unlink(QFile::encodeName(staged).constData());
    journal.forget(steps);
    throw;
  }
  FileOperations::syncFileSystem(gameFolder);
}

}  // namespace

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
  const IniBytes read = readIni(gameFolder, ini);
  if (!read.why.isEmpty()) return {{}, read.why};
  QStringList packages;
  for (const Wanted& one : wanted) packages << one.package;
  Written written;
  written.changes = ServerPackagesEdit::plan(ServerPackagesEdit::textOf(read.bytes), packages);
  if (written.changes.empty()) return written;
  const QByteArray next = ServerPackagesEdit::apply(read.bytes, written.changes);
  if (next.isEmpty()) return {{}, QStringLiteral("its text cannot be kept whole")};
  const auto stageLedger = [&] {
    if (!ledger) return;
    const auto record = [&](AddonLedger& next) {
      for (const ServerPackagesEdit::Change& change : written.changes)
        for (const Wanted& one : wanted)
          if (one.package.compare(change.package, Qt::CaseInsensitive) == 0)
            next.recordIniLine(one.addonId, {ini, QStringLiteral("ServerPackages"), change.package});
    };
    if (!ledger->stage(record, FolderLedger::Change::Install, journal.runName()))
      throw NumberedError(ErrorNumber::PathFileAccess, ledger->why());
  };
  try {
    replaceIni(gameFolder, ini, next, journal, stageLedger);
  } catch (const NumberedError& error) {
    if (ledger) ledger->drop();
    return {{}, error.description()};
  }
  if (ledger) ledger->commit();
  return written;
}

}  // namespace ServerIniWrite
