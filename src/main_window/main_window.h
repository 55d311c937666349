#pragma once

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "platform/file_list_box.h"
#include "platform/status_line.h"

// The main window: the source folder's files, the options in force, the progress of a run,
// and the buttons from which everything starts. This folder builds and shows it; its buttons, drops
// and closing report what the user asked with signals, which the program above it answers
// (app/main_window_actions.cpp).
class Form1 : public QWidget {
  Q_OBJECT
 public:
  Form1();

  // Redraws the whole window at once, although the thread stays busy.
  void repaintNow();
  // The full path of the file chosen in the file list, or empty text when none is.
  QString chosenArchive() const;

  QPushButton* Command1;   // "View History"
  QPushButton* Command2;   // "Setup"
  QLabel* Picture1;        // banner
  QPushButton* Command6;   // "Exit Program"
  QPushButton* Command12;  // "Extract Files "
  QLabel* Label7;
  QLabel* Label13;
  QPushButton* Command3;  // "View Map Readme File"
  FileListBox* File1;
  QGroupBox* Frame1;
  QLabel* Label5;             // "Status"
  StatusLine* Label17;        // the status line
  QProgressBar* progressBar;  // how far the run is (or a long archive of a one-archive run)
  QLabel* Label24;            // during a run of more than one file: "k of N files"

  // Settings lines inside Frame1: captions and values.
  QLabel *Label1, *Label4, *Label20, *Label21, *Label19, *Label6;
  QLabel *Label15, *Label16, *Label14, *Label18, *Label22, *Label23;

  // Per-type rows: captions and boxes.
  QLabel *Label8, *Label9, *Label10, *Label11, *Label12, *Label3, *Label2;
  QLineEdit *Text6, *Text7, *Text8, *Text9, *Text10, *Text11, *Text12;

  QTimer* Timer1;

  // Event handlers: each reports what the user asked for.
  void File1DblClick();
  void Timer1Timer();
  void SetupClick();
  void ExtractFilesClick();
  void ExitProgramClick();
  void ViewHistoryClick();
  void ViewReadmeClick();
  // A run has ended: a close asked for during it goes ahead now.
  void runEnded();
  // While a run goes, the controls that would start nothing are shown disabled: Setup, Extract
  // Files, the readme button and the file list. View History and Exit Program stay. Once it has
  // ended, its progress goes.
  void showRunGoing(bool going);
  // How far the run is: `done` of `total` files of its passes, and `fraction` (0 to 1) of the bar.
  void showRunProgress(int done, int total, double fraction);

  // What a settings value label shows for an on/off switch.
  static QString enabledText(bool on) { return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"); }

  // The seven per-type boxes, Text6 to Text12.
  QList<QLineEdit*> typeBoxes() const { return {Text6, Text7, Text8, Text9, Text10, Text11, Text12}; }

 signals:
  // The user asked for the setup window, a run of the source folder, the history, the chosen
  // archive's readme, a run of the chosen archive alone, or a run of a file dropped on the window.
  void setupAsked();
  void extractAsked();
  void historyAsked();
  void readmeAsked();
  void singleFileAsked();
  void fileDropped(const QString& path);
  // The close box was used during a run: the window stays until the run has ended.
  void closeAskedDuringRun();
  // The window closes: the session ends.
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSettingsFrame();
  void buildTypeRows();
  void takeDropsForTheWholeWindow();

  bool runGoing_ = false;
  bool closeAfterRun_ = false;
};
