/*
 * Draws paths elided in the middle while the widget's text stays whole. PathLabel paints its own
 * elided text and sets its tooltip when one is asked for; PathEdit paints elided text in place of
 * the normal line edit while unfocused.
 */
#include "platform/path_display.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QStyle>
#include <QStyleOptionFrame>
#include <Qt>

namespace {
QString elidedPath(const QWidget& widget, const QString& path, int width) {
  return widget.fontMetrics().elidedText(path, Qt::ElideMiddle, width);
}
}  // namespace

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {}

QString PathLabel::shownText() const {
  // The margins come off both sides, matching the area that paintEvent draws into.
  return elidedPath(*this, text(), contentsRect().width() - 2 * margin());
}

bool PathLabel::event(QEvent* event) {
  // The tooltip is always the label's whole text, however it was set.
  if (event->type() == QEvent::ToolTip) setToolTip(text());
  return QLabel::event(event);
}

void PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                        foregroundRole());
}

PathEdit::PathEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this](const QString& path) { setToolTip(path); });
}

QString PathEdit::shownText() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  // The 4 pixels are the 2-pixel inset on each side that paintEvent gives the text.
  return elidedPath(*this, text(), area.width() - 4);
}

void PathEdit::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // While focused, or when the whole path fits, the line edit paints itself, with its cursor and
  // selection.
  if (hasFocus() || shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  // The box's own panel, then the shortened path where its text goes.
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  const QRect area =
      style()->subElementRect(QStyle::SE_LineEditContents, &option, this).adjusted(2, 0, -2, 0);
  // Only the path is drawn, in the palette's text colour, with no cursor or selection.
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}
