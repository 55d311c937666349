#pragma once

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QString>
#include <QWidget>

// A one-line label for texts longer than its room ("Moving pack.zip to /srv/ut/…/Installed"): what
// does not fit is cut from the middle, so the text's beginning and end both stay in sight, and the
// whole text is its tool tip. text() keeps the whole text.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(const QString& text, QWidget* parent);
  // The text as the line shows it in its present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};
