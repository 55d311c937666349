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
  QPushButton* Command5;  // "Copy N packages the network folders need", after a check found some
  QPushButton* Command6;  // "Installed Add-ons"

  void ClearList();
  void ExitWindow();
  void ViewLogFile();
  // Reads the packages of the local and network game folders, off the window thread, and adds a
  // line per finding; offers to copy the packages the network folders need from the local one.
  void CheckGameFolders();
  // Asks (the caution box) before copying what the check offered, then copies it.
  void CopyPackagesClick();
  // Opens the window of installed add-ons.
  void InstalledAddonsClick();
  // The game folders in force: the local one, then the network ones.
  static QStringList gameFolders();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fitToContents();
  void offerCopies(std::shared_ptr<BringOperation> copies);
  void copyPackages();

  std::shared_ptr<BringOperation> offered_;  // the copies offered, planned by the last check
  SessionTotals totals_;
};

namespace UnzipModule {
// Keeps the session's totals and brings the eight lines up to date with them; repaints the window.
void UpdateStatistics(const SessionTotals& totals);
}  // namespace UnzipModule
