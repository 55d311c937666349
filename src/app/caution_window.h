#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// "CAUTION Files Will Be Deleted": asked before a run in Delete mode.
class form8 : public QWidget {
  Q_OBJECT
 public:
  form8();

  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Command1;  // "Continue"
  QPushButton* Command2;  // "Cancel"

  // Centres the window over the main window.
  void centreOverMainWindow();
  void Continue();
  void Cancel();

 protected:
  // Escape answers Cancel, as in any question window.
  void keyPressEvent(QKeyEvent* event) override;
};
