#include "platform/file_list_box.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWidget>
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
      isFile = ::fstatat(dirFd, item->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (isFile) names.append(QFile::decodeName(item->d_name));
  }
  if (errno != 0) throw errorFromErrno(errno, folder, true);

  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

QString withTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileListBox::setPath(const QString& folder) {
  if (folder.isEmpty()) {
    folder_.clear();
    showNames({});
    return;
  }
  QStringList names = readFolderFiles(folder);  // raises before anything changes
  folder_ = folder;
  showNames(names);
}

void FileListBox::refresh() {
  if (folder_.isEmpty()) return;
  try {
    showNames(readFolderFiles(folder_));
  } catch (const NumberedError&) {
    showNames({});
  }
}

QString FileListBox::entry(int position) const {
  return position >= 0 && position < names_.size() ? names_.at(position) : QString();
}

int FileListBox::listIndex() const {
  return currentRow() >= 0 && currentItem()->isSelected() ? currentRow() : -1;
}

void FileListBox::setListIndex(int position) {
  if (position >= 0 && position < names_.size()) {
    setCurrentRow(position);
  } else {
    setCurrentRow(-1);
    clearSelection();
  }
}

void FileListBox::showNames(const QStringList& names) {
  if (names == names_ && count() == names.size()) return;  // nothing changed: keep the widget as it is
  const int selected = listIndex();
  names_ = names;
  clear();
  addItems(names_);
  setListIndex(selected);
}
