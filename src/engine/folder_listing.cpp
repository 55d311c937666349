/*
 * Lists the visible regular files of a folder through readdir. An entry's type comes from its
 * directory entry, and only links and entries of unknown type are stat'ed. The names are then
 * sorted with letter case ignored first and exact case breaking ties.
 */
#include "engine/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/numbered_error.h"

QStringList readFolderFiles(const QString& folder) {
  const QByteArray encoded = QFile::encodeName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encoded.constData()), &::closedir);
  if (!dir) throw errorFromErrno(errno, folder, true);

  const int dirFd = ::dirfd(dir.get());
  QStringList names;
  errno = 0;
  while (dirent* item = ::readdir(dir.get())) {
    if (item->d_name[0] == '.') continue;  // hidden files, "." and ".."
    bool isFile = item->d_type == DT_REG;
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat info {};
      // fstatat follows links, so a link to a regular file is listed and a link to nothing is not.
      isFile = ::fstatat(dirFd, item->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (isFile) names.append(QFile::decodeName(item->d_name));
  }
  if (errno != 0) throw errorFromErrno(errno, folder, true);

  // Names equal apart from case fall back to exact order, so the order is strict.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

QString withTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
