/*
 * Lists a folder's visible entries through opendir and readdir, then sorts them by name with
 * letter case ignored first and exact case breaking ties. listFolder does the work for both
 * readFolderListing and readFolderFiles. whyNotAFile sorts each entry into file, folder or
 * skipped: it trusts a DT_REG directory entry and asks fstatat, following links, for any other
 * type. readNamesOtherThanFolders walks the folder on its own path: it keeps hidden names and
 * gives an empty list, not an error, when the folder cannot be opened.
 */
#include "engine/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/numbered_error.h"

namespace {
// Why an entry of a source folder is no archive to open, or nothing when it is a readable file;
// `folderEntry` is set for a folder (passed over without a word).
QString whyNotAFile(int dirFd, const char* name, unsigned char type, bool& folderEntry) {
  folderEntry = type == DT_DIR;
  if (type == DT_REG) return {};
  struct stat info {};
  // Flags 0 follow a symlink, so a link is judged by what it points to; ENOENT on a DT_LNK entry
  // means its target is gone.
  if (::fstatat(dirFd, name, &info, 0) != 0) {
    if (errno == ENOENT && type == DT_LNK) return QStringLiteral("a symbolic link to nothing");
    return QString::fromLocal8Bit(std::strerror(errno));
  }
  // A DT_DIR entry also reaches this stat, since only DT_REG returns early, and folderEntry is set
  // again from what the stat reports.
  folderEntry = S_ISDIR(info.st_mode);
  if (S_ISREG(info.st_mode) || folderEntry) return {};
  if (S_ISFIFO(info.st_mode)) return QStringLiteral("a FIFO, not a file");
  if (S_ISSOCK(info.st_mode)) return QStringLiteral("a socket, not a file");
  // Block and character devices, and any other type not matched above, all get this reason.
  return QStringLiteral("a device, not a file");
}

}  // namespace

bool sortsBeforeByName(const QString& a, const QString& b) {
  const int c = a.compare(b, Qt::CaseInsensitive);
  // Names equal apart from case, such as "a" and "A", fall back to the exact comparison, so the
  // order is strict and the same on every listing.
  return c != 0 ? c < 0 : a < b;
}

namespace {
// Lists the folder; with `checkReadable`, a file that may not be read is passed over too.
FolderListing listFolder(const QString& folder, bool checkReadable) {
  const QByteArray encoded = QFile::encodeName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encoded.constData()), &::closedir);
  if (!dir) throw errorFromErrno(errno, folder, true);

  const int dirFd = ::dirfd(dir.get());
  FolderListing listing;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* item = ::readdir(dir.get());
    if (!item) break;
    if (item->d_name[0] == '.') continue;  // hidden files, "." and ".."
    const QString name = QFile::decodeName(item->d_name);
    bool folderEntry = false;
    QString why = whyNotAFile(dirFd, item->d_name, item->d_type, folderEntry);
    if (folderEntry) continue;
    // Readability is checked only for an entry whyNotAFile accepted, and the errno left by
    // faccessat becomes the reason it is skipped.
    if (why.isEmpty() && checkReadable && ::faccessat(dirFd, item->d_name, R_OK, 0) != 0)
      why = QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (why.isEmpty())
      listing.files.append(name);
    else
      listing.skipped.emplace_back(name, why);
  }
  // errno was zeroed just before the readdir that returned null, so a nonzero value here means the
  // listing failed partway; no partial listing is returned.
  if (errno != 0) throw errorFromErrno(errno, folder, true);
  std::sort(listing.files.begin(), listing.files.end(), sortsBeforeByName);
  std::sort(listing.skipped.begin(), listing.skipped.end(),
            [](const auto& a, const auto& b) { return sortsBeforeByName(a.first, b.first); });
  return listing;
}
}  // namespace

FolderListing readFolderListing(const QString& folder) { return listFolder(folder, true); }

// No access check is made, so files that cannot be read are still listed.
QStringList readFolderFiles(const QString& folder) { return listFolder(folder, false).files; }

QStringList readNamesOtherThanFolders(const QString& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
  if (!dir) return {};
  const int dirFd = ::dirfd(dir.get());
  QStringList names;
  while (const dirent* item = ::readdir(dir.get())) {
    // Only "." and ".." are passed over, so hidden names are kept.
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    bool folderEntry = item->d_type == DT_DIR;
    // Links and entries of unknown type are stat'ed, following links: a link to a folder is left
    // out, while a dangling link or one whose stat fails is kept as a name.
    if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
      struct stat info {};
      folderEntry = ::fstatat(dirFd, item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    if (!folderEntry) names.append(QFile::decodeName(item->d_name));
  }
  return names;
}

QString withTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
