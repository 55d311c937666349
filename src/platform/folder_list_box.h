#pragma once

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QListWidgetItem>
#include <QString>
#include <QWidget>

// A folder's subfolders, with ".." first as the way up. Double-clicking an entry, or Enter on it,
// enters it.
class FolderListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FolderListBox(QWidget* parent = nullptr);

  // Moves the list to `folder`. A missing folder raises 76, a device that is gone 68, and the list
  // stays where it was. Empty text leaves the list where it is.
  void setPath(const QString& folder);
  const QString& path() const { return folder_; }

 signals:
  void pathChanged(const QString& folder);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void enter(QListWidgetItem* item);

  QString folder_;
};

// The mounted volumes, shown by their mount points.
class DriveListBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DriveListBox(QWidget* parent = nullptr);
  // Reads the mounted volumes again.
  void reload();
  // The mount point of the chosen volume; raises 68 when it is no longer mounted and readable.
  QString drive() const;
};
