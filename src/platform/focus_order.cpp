/*
 * Reorders Tab focus among a window's visible, Tab-focusable descendants by their top-left corners
 * in window coordinates.
 */
#include "platform/focus_order.h"

#include <QList>
#include <QPoint>
#include <QWidget>
#include <Qt>
#include <algorithm>
#include <utility>

void orderFocusByPosition(QWidget& window) {
  QList<std::pair<QPoint, QWidget*>> controls;
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if ((child->focusPolicy() & Qt::TabFocus) == 0 || child->isHidden()) continue;
    controls.append({child->mapTo(&window, QPoint(0, 0)), child});
  }
  // The stable sort keeps findChildren's order for controls at the same point; y ranks first, so a
  // control one pixel lower follows one far to the right.
  std::stable_sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) {
    return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
  });
  for (qsizetype i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1].second, controls[i].second);
}
