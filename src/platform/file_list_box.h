#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/files/folder_listing.h"

// A list of one folder's files: names only, no subfolders, no hidden files, sorted by name
// ignoring letter case, with at most one selected position.
class FileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);

  // Points the list at `folder` and reads it at once. A missing folder raises 76, a device that
  // is gone 68; the list then keeps its previous folder and entries. Empty text lists nothing.
  void setPath(const QString& folder);
  const QString& path() const { return folder_; }

  // Reads the folder again; the entries follow its current content. A folder that has gone
  // leaves the list empty rather than failing.
  void refresh();

  int listCount() const { return static_cast<int>(names_.size()); }
  QString entry(int position) const;
  // The selected position, or -1 when none is selected.
  int listIndex() const;
  // Selects `position`; a position outside the list selects nothing.
  void setListIndex(int position);

 private:
  void showNames(const QStringList& names);

  QString folder_;
  QStringList names_;
};
