#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

// "CAUTION Files Will Be Deleted": asked before a run in Delete mode; the same box asks before
// other work that writes into game folders (ask()). Continue does what the caller asked it to.
class form8 : public QWidget {
  Q_OBJECT
 public:
  form8();

  QLabel* Label1;
  QLabel* Label2;
  QPushButton* Command1;  // "Continue"
  QPushButton* Command2;  // "Cancel"

  // Asks before a run in Delete mode; Continue does `onContinue` (starts the run).
  void askDeleteMode(std::function<void()> onContinue);
  // Asks about other work: its caption, heading and lines; Continue does `onContinue` (once).
  void ask(const QString& title, const QString& heading, const QStringList& lines,
           std::function<void()> onContinue);
  // Centres the window over the main window.
  void centreOverMainWindow();
  void Continue();
  void Cancel();

 private:
  void layOut(const QString& longestLine);
  std::function<void()> onContinue_;  // what Continue does, once

 protected:
  // Escape answers Cancel, as in any question window.
  void keyPressEvent(QKeyEvent* event) override;
};
