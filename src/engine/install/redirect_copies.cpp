/*
 * Makes compressed .uz copies of a server's downloadable packages in its redirect folder, and
 * checks the folder chosen for that. whyNotARedirect refuses a folder that is, lies inside or
 * holds a game folder, and whyNotServed warns when other users cannot read it. copy compresses
 * each package into a nameless atomic file and stages it in an InstallTransaction on the redirect
 * folder. It gives each file the transaction's staged name, then commits the whole transaction
 * with the backup journal.
 */
#include "engine/install/redirect_copies.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/archive/uz_files.h"
#include "engine/files/atomic_file.h"
#include "engine/install/destination_folder.h"
#include "engine/install/install_transaction.h"
#include "engine/install/run_observer.h"
#include "engine/numbered_error.h"
#include "engine/package/unreal_package.h"

namespace {
// A folder as the disk knows it (links resolved) where it exists, else as written, cleaned.
QString resolved(const QString& folder) {
  const QFileInfo info(folder);
  const QString canonical = info.canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so the absolute path stands in.
  return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}
bool inside(const QString& inner, const QString& outer) {
  // The appended slash keeps /srv/ut2 from counting as inside /srv/ut, and the root folder gets no
  // second slash.
  return inner.startsWith(outer == QLatin1String("/") ? outer : outer + QLatin1Char('/'));
}
}  // namespace

QString RedirectCopies::whyNotARedirect(const QString& redirect, const QStringList& gameFolders) {
  // No redirect folder means nothing to object to.
  if (redirect.isEmpty()) return {};
  const QString folder = resolved(redirect);
  for (const QString& game : gameFolders) {
    if (game.isEmpty()) continue;
    const QString gameFolder = resolved(game);
    QString how;
    // The first game folder in conflict decides the message.
    if (folder == gameFolder)
      how = QStringLiteral("is the game folder");
    else if (inside(folder, gameFolder))
      how = QStringLiteral("lies inside the game folder ") + game;
    else if (inside(gameFolder, folder))
      how = QStringLiteral("holds the game folder ") + game;
    if (!how.isEmpty())
      return QStringLiteral("the redirect folder ") + redirect + QLatin1Char(' ') + how +
             QStringLiteral(
                 ": choose a folder of its own for the .uz files (the web folder clients download from)");
  }
  return {};
}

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
  // If the folder cannot be stat'ed, no warning is given.
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return {};
  // Others need both read and execute permission for a web server to list the folder and open its
  // files.
  if ((info.st_mode & S_IROTH) != 0 && (info.st_mode & S_IXOTH) != 0) return {};
  return QStringLiteral("the redirect folder ") + folder +
         QStringLiteral(" may not be read by other users: a web server may not be able to serve its files");
}

namespace {

// A .uz being made in a folder, under no name yet, readable by everyone (a web server serves it).
struct Made {
  // handle is declared first, so it is built before the AtomicFile that uses it.
  explicit Made(const QString& folder) : handle(folder), file(handle, 0644) {}
  FolderHandle handle;
  AtomicFile file;
};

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
      const QString package = root + QLatin1Char('/') + file.relativePath;
      const QString shown = redirect_.path() + QLatin1Char('/') + name + QStringLiteral(".uz");
      // Each package gets a fresh unnamed file, which is dropped unnamed if the package is
      // skipped.
      Made made(redirect_.root());
      // Whatever the umask: a copy the web server cannot read is no copy for the clients.
      if (::fchmod(made.file.fd(), 0644) != 0) throw errorFromErrno(errno, shown, false);
      uint64_t size = 0;
      // A compression failure returns at once, without the notes gathered so far and without
      // committing the transaction.
      if (const QString why = UzFiles::compressInto(package, name, made.file, shown, size); !why.isEmpty())
        return {false, redirect_.shown(why), {}, {}};
      // Example: a 100000-byte package whose .uz comes to 100000 bytes or more gets a note, and
      // its file is never named.
      if (size >= static_cast<uint64_t>(QFileInfo(package).size())) {
        outcome.notes << name + QStringLiteral(
                                    " gets no .uz in the redirect folder: it would not be smaller than "
                                    "the package, and clients before patch 469 cannot load such a download");
        continue;
      }
      // The transaction picks the staged and final names, since keepGivenNames leaves the letter
      // case as given.
      const InstallTransaction::Staged staged = transaction.stage(QString(), name + QStringLiteral(".uz"));
      made.file.commit(staged.stagedName);  // named by the transaction with the others
      named.push_back({staged.finalName, redirect_.path() + QLatin1Char('/') + staged.finalName,
                       RunLines::routed(staged.finalName, redirect_.path())});
    }
    // If the commit fails, the notes are still returned but no copies are named.
    if (const QString moved = transaction.commit(); !moved.isEmpty())
      return {false, moved, {}, outcome.notes};
  } catch (const NumberedError& error) {
    // Thrown errors, the fchmod failure among them, become a failure worded for the redirect
    // folder, with the notes kept.
    return {false, redirect_.shown(error.description()), {}, outcome.notes};
  }
  outcome.named = std::move(named);
  return outcome;
}
