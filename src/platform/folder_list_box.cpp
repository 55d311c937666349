/*
 * Browses folders: FolderListBox lists a folder's subfolders and moves into one on double-click or
 * Enter, signalling pathChanged; DriveListBox lists the mounted volumes and checks that the chosen
 * one is still mounted.
 */
#include "platform/folder_list_box.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/numbered_error.h"
#include "platform/roomy_rows.h"

namespace {
// Names starting with a dot are skipped, which drops . and .. as well as hidden folders. When
// d_type cannot tell, or the entry is a symlink, fstatat follows the link, so a link to a folder
// is listed and a broken link is not.
QStringList readSubfolders(const QString& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
  if (!dir) throw errorFromErrno(errno, folder, true);
  QStringList names;
  while (dirent* item = ::readdir(dir.get())) {
    if (item->d_name[0] == '.') continue;
    bool isFolder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat info {};
      isFolder = ::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    if (isFolder) names.append(QFile::decodeName(item->d_name));
  }
  // Sorted ignoring case; names that differ only in case keep no fixed order between them.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}
}  // namespace

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  giveRowsRoom(this);
  connect(this, &QListWidget::itemDoubleClicked, this, &FolderListBox::enter);
}

void FolderListBox::setPath(const QString& folder) {
  if (folder.isEmpty()) return;
  // cleanPath makes /a/b/ and /a/b compare equal, so re-reading the same folder emits no
  // pathChanged.
  const QString clean = QDir::cleanPath(folder);
  const QStringList names = readSubfolders(clean);  // raises before anything changes
  const bool changed = clean != folder_;
  folder_ = clean;
  clear();
  // The root has no way up, so it gets no ".." row.
  if (folder_ != QLatin1String("/")) addItem(QStringLiteral(".."));
  addItems(names);
  if (changed) emit pathChanged(folder_);
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
  const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enterKey && currentItem()) {
    enter(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderListBox::enter(QListWidgetItem* item) {
  const QString name = item->text();
  // For "..", QFileInfo::path drops the last component: /usr/lib gives /usr, and /usr gives /.
  const QString target =
      name == QLatin1String("..") ? QFileInfo(folder_).path() : QDir(folder_).filePath(name);
  try {
    setPath(target);
  } catch (const NumberedError&) {
    // A folder that vanished cannot be entered; the list stays where it is.
  }
}

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) { reload(); }

void DriveListBox::reload() {
  const QString current = currentText();
  clear();
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) roots.append(volume.rootPath());
  roots.removeDuplicates();
  std::sort(roots.begin(), roots.end());
  addItems(roots);
  // The previous choice is restored by its text when that volume is still mounted; otherwise the
  // box's own default stands.
  if (const int at = findText(current); at >= 0) setCurrentIndex(at);
}

QString DriveListBox::drive() const {
  const QString root = currentText();
  const QStorageInfo volume(root);
  // A path that is no longer a mount point resolves to the volume holding it, whose root differs:
  // an unmounted /mnt/usb reports another root, so DeviceUnavailable is raised.
  if (root.isEmpty() || !volume.isValid() || !volume.isReady() || volume.rootPath() != root)
    throw NumberedError(ErrorNumber::DeviceUnavailable, root + QStringLiteral(": volume not available"));
  return root;
}
