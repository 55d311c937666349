#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include "engine/install/addon_files.h"
#include "engine/install/addon_listing.h"
#include "engine/ops/operation.h"

// "Installed Add-ons", opened from the statistics window with the game folders it works on: the
// add-ons the ledgers of the local and network game folders list, each once, with when it was installed, its
// files and their size, the folders it is in and what needs it; sorted by any column, filtered by name or
// folder. The add-on chosen shows its files, folder by folder: what each replaced, and what wrote it since.
// Uninstall takes the chosen one out of every folder that lists it (its plan shown first in the caution box);
// Adopt asks for the archive chosen in the main window and lists it where its files are. It reads no other
// window. All reading and writing happens off the window thread, with the run's progress bar.
class InstalledAddonsWindow : public QWidget {
  Q_OBJECT
 public:
  InstalledAddonsWindow();

  QLineEdit* filterBox;   // shows only the add-ons whose name or folders hold its text
  QTreeWidget* List1;     // the add-ons
  QTreeWidget* List3;     // the chosen add-on's files
  QListWidget* List2;     // what the last action did
  QPushButton* Command1;  // "Uninstall"
  QPushButton* Command2;  // "Adopt Selected Archive"
  QPushButton* Command3;  // "Refresh"
  QPushButton* Command4;  // "Close"

  // Shows the window for `folders` (the game folders in force and their redirect folder), over the
  // window that opened it, and reads their lists.
  void showFor(const GameFolders& folders, const QWidget* opener = nullptr);
  // Reads the ledgers again and shows what they list.
  void Refresh();
  // Shows the plan for the chosen add-on in the caution box; Continue uninstalls it.
  void UninstallClick();
  // Asks for the archive to adopt (adoptRequested()); whoever knows it answers with adopt().
  void AdoptClick();
  // Records `archive` (the one chosen in the main window) as an add-on of each folder.
  void adopt(const QString& archive);

 signals:
  // The user asked to adopt the archive chosen in the main window.
  void adoptRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showListing(const AddonListing& listing);
  void carryOut(Operation& operation, const QString& status);
  void say(const QStringList& lines);
  void applyFilter();
  void showFilesOfChosen();

  AddonListing listing_;
  AddonFiles::Listing files_;  // every listed add-on's files, read with the list
  GameFolders folders_;        // what the window works on, as its opener handed them
};
