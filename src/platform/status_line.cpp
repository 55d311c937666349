/*
 * Paints a label's text cut in the middle to the label's width, and answers a tool-tip request
 * with the whole text only when something was cut.
 */
#include "platform/status_line.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

StatusLine::StatusLine(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QString StatusLine::shownText() const {
  // Elided against the contents rect, so margins and frame take their room first; a text that fits
  // comes back unchanged.
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void StatusLine::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                        shownText(), foregroundRole());
}

bool StatusLine::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Only a text cut short has a tip: the whole of it.
    const auto* help = static_cast<QHelpEvent*>(event);
    if (shownText() != text())
      QToolTip::showText(help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}
