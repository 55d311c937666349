/*
 * Lists one folder's files and keeps folder_ and names_ in step with the widget's rows; showNames
 * rebuilds the rows and restores the selection by position.
 */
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

#include "engine/files/folder_listing.h"
#include "engine/numbered_error.h"
#include "platform/roomy_rows.h"

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  giveRowsRoom(this);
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
    // A vanished folder empties the list, but folder_ is kept, so a later refresh shows the files
    // again if the folder returns.
    showNames({});
  }
}

QString FileListBox::entry(int position) const {
  return position >= 0 && position < names_.size() ? names_.at(position) : QString();
}

int FileListBox::listIndex() const {
  // A current row can exist without being selected, and that counts as no selection.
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
  // The selection is kept by position, not by name: if the names shift, row 2 stays selected
  // though it now holds another file, and a row past the new end selects nothing.
  const int selected = listIndex();
  names_ = names;
  clear();
  addItems(names_);
  setListIndex(selected);
}
