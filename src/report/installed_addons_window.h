#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include "engine/install/addon_listing.h"
#include "engine/ops/operation.h"

// "Installed Add-ons", opened from the statistics window: the add-ons the ledgers of the local and
// network game folders list, each once, with when it was installed, its files, the folders it is
// in and what needs it. Uninstall takes the chosen one out of every folder that lists it (its plan
// shown first in the caution box); Adopt lists the archive chosen in the main window where its
// files are. All reading and writing happens off the window thread, with the run's progress bar.
class InstalledAddonsWindow : public QWidget {
  Q_OBJECT
 public:
  InstalledAddonsWindow();

  QTreeWidget* List1;     // the add-ons
  QListWidget* List2;     // what the last action did
  QPushButton* Command1;  // "Uninstall"
  QPushButton* Command2;  // "Adopt Selected Archive"
  QPushButton* Command3;  // "Refresh"
  QPushButton* Command4;  // "Close"

  // Reads the ledgers again and shows what they list.
  void Refresh();
  // Shows the plan for the chosen add-on in the caution box; Continue uninstalls it.
  void UninstallClick();
  // Records the archive chosen in the main window's list as an add-on of each folder.
  void AdoptClick();

  // The game folders the window works on: the local folder in force, then the network folders.
  static QStringList gameFolders();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showListing(const AddonListing& listing);
  void carryOut(Operation& operation, const QString& status);
  static GameFolders operationFolders();
  void say(const QStringList& lines);

  AddonListing listing_;
};
