#pragma once

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/install/run_settings.h"
#include "engine/ops/bring_operation.h"
#include "engine/ops/redirect_sync_operation.h"

// "Statistics About this Session": eight totals and the statistics list, one line per entry
// extracted and per file passed over.
class Form3 : public QWidget {
  Q_OBJECT
 public:
  Form3();

  // The session's totals as last shown: each run starts from them and ends with its own.
  const SessionTotals& totals() const { return totals_; }
  void keepTotals(const SessionTotals& totals) { totals_ = totals; }

  // Adds a line to the statistics list.
  void addLine(const QString& line) { List1->addItem(line); }
  // Repaints the list at once.
  void repaintList();
  // Stands the window against the main window's right edge, at the same top.
  void placeBesideMainWindow();
  // Where that puts the window's frame.
  QPoint besideMainWindow() const;

  QLabel* Label1;
  QLabel *Label3, *Label2, *Label4, *Label7, *Label5, *Label8, *Label6, *Label9;
  QListWidget* List1;
  QPushButton* Command2;  // "Clear List"
  QPushButton* Command1;  // "Exit"
  QPushButton* Command3;  // "View log file"
  QPushButton* Command4;  // "Check Game Folders"
  // After a check found some: "Copy N packages the network folders need", "Write N .uz files the
  // redirect folder lacks", or both.
  QPushButton* Command5;
  QPushButton* Command6;  // "Installed Add-ons"

  void ClearList();
  void ExitWindow();
  void ViewLogFile();
  // Reads the packages of the local and network game folders (and the redirect folder, when one
  // is set), off the window thread, and adds a line per finding; offers to copy the packages the
  // network folders need from the local one, and to write the .uz files the redirect folder lacks.
  void CheckGameFolders();
  // Asks (the caution box) before doing what the check offered, then does it.
  void CopyPackagesClick();
  // Opens the window of installed add-ons.
  void InstalledAddonsClick();
  // The game folders in force: the local one, then the network ones.
  static QStringList gameFolders();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitToContents();
  // What the last check offers to mend, each planned by it; none when there is nothing to mend.
  struct Offer {
    std::shared_ptr<BringOperation> copies;
    std::shared_ptr<RedirectSyncOperation> sync;
  };
  void offer(Offer offered);
  void copyPackages();

  Offer offered_;
  SessionTotals totals_;
};

namespace UnzipModule {
// Keeps the session's totals and brings the eight lines up to date with them; repaints the window.
void UpdateStatistics(const SessionTotals& totals);
}  // namespace UnzipModule
