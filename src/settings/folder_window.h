#pragma once

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "platform/folder_list_box.h"
#include "platform/path_display.h"
#include "platform/window_registry.h"
#include "session/session_settings.h"
#include "session/session_state.h"

class Form5;

// What sets one folder window apart from the other two.
struct FolderWindowTraits {
  const char* caption;
  const char* heading;     // Label1
  const char* driveStep;   // Label2
  const char* folderStep;  // Label3
  const char* label5;
  const char* exitCaption;  // Command2
  bool assignsTypedText;    // takes the text box's text instead of the folder list's path
  QString DeclareGlobalVariableMod::SessionStateRecord::*field;
  SettingsFile::Key key;
  PathLabel* Form5::*setupLabel;
  bool pointsFileList;    // "Assign Folder" also points the main window's file list at the folder
  bool hidesAfterAssign;  // "Assign Folder" returns to the setup window
  bool clickCueLastOnExit;
};

// A window for choosing one folder: a drive list, a folder list, the folder's text, "Assign Folder"
// and an exit button. Form2, Form4 and Form7 are this window with their own traits.
class FolderWindow : public QWidget {
  Q_OBJECT
 public:
  explicit FolderWindow(const FolderWindowTraits& traits);

  // Places the window on the main window, as every folder window does when loaded.
  void Form_Load();
  // Stands the window's frame on the main window's.
  void placeOnMainWindow();

  DriveListBox* Drive1;
  FolderListBox* Dir1;
  PathEdit* Text1;
  QPushButton* Command1;  // "Assign Folder"
  QPushButton* Command2;  // exit
  QLabel *Label1, *Label2, *Label3, *Label5;

  const FolderWindowTraits& traits() const { return traits_; }

  // Moves the folder list to `folder`, then puts the folder into the text box. Raises on failure.
  void moveTo(const QString& folder);

  void driveChanged();
  void textChanged(const QString& text);
  // Enter in the text box: a folder typed there is assigned as the button would; anything else is
  // said to be no folder.
  void acceptTypedFolder();
  virtual void assignFolder();
  virtual void exitWindow();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void returnToSetup();

 private:
  const FolderWindowTraits& traits_;
};

class Form2 : public FolderWindow {
  Q_OBJECT
 public:
  Form2();
};

class Form7 : public FolderWindow {
  Q_OBJECT
 public:
  Form7();
};

// The destination window, which also holds the network folder list.
class Form4 : public FolderWindow {
  Q_OBJECT
 public:
  Form4();
  void Form_Load();

  QListWidget* List1;  // the network folder list
  // A game folder on a server, ssh://[user@]host[:port]/path: Add Network Folder adds what it holds
  // (and browses for a mounted folder while it is empty).
  QLineEdit* serverAddress;
  QPushButton* Command3;  // "Add Network Folder"
  QPushButton* Command4;  // "Remove Network Folder"
  // The redirect folder: a web server's folder of .uz files that the servers' clients download
  // packages from. A run gives it a copy of every package it installs.
  PathLabel* Label4;  // the redirect folder in force
  QPushButton*
      Command5;  // "Assign Redirect Folder" (the folder of the text box), or "Remove Redirect Folder"

  void LoadNetworkFolders();
  void SaveNetworkFolders();
  QString BrowseNetworkFolder();
  void addNetworkFolder();
  void removeNetworkFolder();
  // Shows the stored redirect folder, and what the button does with it.
  void LoadRedirectFolder();
  void assignOrRemoveRedirect();
  void exitWindow() override;
  // Assigns the local game folder, and shows it.
  void assignFolder() override;

  PathLabel* gameFolderLabel;  // the local game folder in force
  void showGameFolder();

 private:
  void showRedirect(const QString& folder);
};

namespace FolderWindows {
// What the setup window's STEP buttons do: show one folder window and hide the rest.
void openSourceWindow();
void openDestinationWindow();
void openArchiveWindow();
// Hides the three folder windows (loading any that is not loaded yet).
void hideAll();
}  // namespace FolderWindows
