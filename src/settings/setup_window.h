#pragma once

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include "platform/path_display.h"

// "Select Setup Folder Information and Program Options": the program options, the archive mode,
// the folders in force, and the STEP buttons that open the three folder windows.
class Form5 : public QWidget {
  Q_OBJECT
 public:
  Form5();
  void Form_Load();

  QPushButton* Command13;  // STEP 1
  QPushButton* Command10;  // STEP 2
  QPushButton* Command2;   // STEP 3
  QPushButton* Command1;   // STEP 4
  QPushButton* Command3;   // "Exit Setup"
  QGroupBox* Frame1;
  QRadioButton *Option1, *Option2, *Option3, *Option4;
  QGroupBox* Frame2;
  QCheckBox *Check1, *Check2, *Check3, *Check4, *Check5;
  QCheckBox* Check6;  // "Allow package version change": let an archive change a package's GUID
  QCheckBox* Check7;  // "Skip pauses between archives": a run makes none of its fixed pauses
  QCheckBox* Check8;  // "Write ServerPackages lines": a run keeps its servers' lines with their add-ons
  QGroupBox* Frame3;
  PathLabel* Label2;  // source folder in force
  PathLabel* Label3;  // local game folder in force
  PathLabel* Label5;  // archive folder
  QLabel *Label6, *Label7;
  QLabel* settingsFileLabel;  // which settings file the program reads and writes

  // Says which settings file is in use, and why that one.
  void showSettingsFile(const QString& file, const QString& why);

  // Selects the option button of an archive mode (none for any other text) without storing it.
  void showArchiveMode(const QString& mode);

  // What a click on each control does.
  void optionClicked(int position);
  void checkClicked(QCheckBox* box);
  // Check6 to Check8: the box stores its option, and nothing else shows it. One that edits the game's
  // own files (Check8) is turned on only once the caution box is answered with Continue.
  void switchClicked(QCheckBox* box);
  // Sets Check6 to Check8 as the settings file says.
  void showSwitches();
  // Whether the user chose to go without the fixed pauses (Check7).
  bool skipsPauses() const { return Check7->isChecked(); }
  void openSourceWindow();
  void openDestinationWindow();
  void openArchiveWindow();
  void exitSetup();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};
