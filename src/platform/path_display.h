#pragma once

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QString>
#include <QWidget>

// Folder paths too long for their control are shortened in the middle with "…", so that both the
// start and the folder's own name stay in view; the whole path is the control's tooltip. The text
// itself stays whole: the program reads the folder back from these controls.

// A label that shows a path.
class PathLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PathLabel(QWidget* parent = nullptr);
  // What the label shows at its present width.
  QString shownText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A one-line text box for a path: elided while the user is not typing in it.
class PathEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit PathEdit(QWidget* parent = nullptr);
  // What the box shows at its present width while it has no focus.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
