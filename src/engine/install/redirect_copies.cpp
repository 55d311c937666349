#include "engine/install/redirect_copies.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/archive/uz_files.h"
#include "engine/files/atomic_file.h"
#include "engine/install/destination_folder.h"
#include "engine/install/install_transaction.h"
#include "engine/install/run_observer.h"
#include "engine/numbered_error.h"
#include "engine/package/unreal_package.h"

RedirectCopies::RedirectCopies(const DestinationFolder& redirect, BackupJournal* journal)
    : redirect_(redirect), journal_(journal) {}

QString RedirectCopies::whyNotDownloaded(const UnrealPackage& package) {
  if ((package.flags & UnrealPackage::kServerSideOnly) != 0)
    return QStringLiteral("the game does not send it to clients (it is ServerSideOnly)");
  if ((package.flags & UnrealPackage::kAllowDownload) == 0)
    return QStringLiteral("the game does not send it to clients (it lacks the AllowDownload flag)");
  return {};
}

QString RedirectCopies::whyNotServed(const QString& folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return {};
  if ((info.st_mode & S_IROTH) != 0 && (info.st_mode & S_IXOTH) != 0) return {};
  return QStringLiteral("the redirect folder ") + folder +
         QStringLiteral(" may not be read by other users: a web server may not be able to serve its files");
}

namespace {

// Writes `bytes` as the staged file, readable by everyone (a web server serves it).
void writeStaged(const InstallTransaction::Staged& staged, const QByteArray& bytes) {
  const FolderHandle folder(staged.folder);
  AtomicFile file(folder, 0644, staged.stagedName);
  const QString shown = staged.shownFolder + QLatin1Char('/') + staged.finalName;
  // Whatever the umask: a copy the web server cannot read is no copy for the clients.
  if (::fchmod(file.fd(), 0644) != 0) throw errorFromErrno(errno, shown, false);
  file.writeAll(bytes.constData(), static_cast<size_t>(bytes.size()), shown);
  file.flush(shown);
  file.commit(staged.stagedName);  // it keeps its staged name until the transaction names it
}

}  // namespace

RedirectCopies::Outcome RedirectCopies::copy(const QString& root,
                                             const std::vector<PackageGuard::ReadFile>& packages) {
  Outcome outcome;
  InstallTransaction transaction(redirect_, journal_);
  // Clients ask the web server for the package's own name, and it tells letter cases apart.
  transaction.keepGivenNames();
  std::vector<Copy> named;
  try {
    for (const PackageGuard::ReadFile& file : packages) {
      const QString name = QFileInfo(file.relativePath).fileName();
      if (!file.package) continue;  // an unreadable package never got in
      if (const QString why = whyNotDownloaded(*file.package); !why.isEmpty()) {
        outcome.notes << name + QStringLiteral(" gets no .uz in the redirect folder: ") + why;
        continue;
      }
      QFile in(root + QLatin1Char('/') + file.relativePath);
      if (!in.open(QIODevice::ReadOnly))
        return {false, redirect_.shown(in.fileName()) + QStringLiteral(": ") + in.errorString(), {}, {}};
      const QByteArray data = in.readAll();
      QByteArray uz;
      if (const QString why = UzFiles::encodeChecked(data, name, uz); !why.isEmpty())
        return {false, name + QStringLiteral(": ") + why, {}, {}};
      if (uz.size() >= data.size()) {
        outcome.notes << name + QStringLiteral(
                                    " gets no .uz in the redirect folder: it would not be smaller than "
                                    "the package, and clients before patch 469 cannot load such a download");
        continue;
      }
      const InstallTransaction::Staged staged = transaction.stage(QString(), name + QStringLiteral(".uz"));
      writeStaged(staged, uz);
      named.push_back({staged.finalName, redirect_.path() + QLatin1Char('/') + staged.finalName,
                       RunLines::routed(staged.finalName, redirect_.path())});
    }
    if (const QString moved = transaction.commit(); !moved.isEmpty())
      return {false, moved, {}, outcome.notes};
  } catch (const NumberedError& error) {
    return {false, redirect_.shown(error.description()), {}, outcome.notes};
  }
  outcome.named = std::move(named);
  return outcome;
}
