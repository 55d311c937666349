#include "platform/roomy_rows.h"

#include <QFontMetrics>
#include <QModelIndex>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// What a row must show whole: the tallest accents and the lowest descenders.
const QString kTallestText = QStringLiteral("ÅÉÜÖÇ_gjpqy|");

class RoomyDelegate : public QStyledItemDelegate {
 public:
  RoomyDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), roomyRowHeight(*view_)));
    return size;
  }

 private:
  const QAbstractItemView* view_;
};

}  // namespace

int roomyRowHeight(const QAbstractItemView& view) {
  const QFontMetrics metrics(view.font());
  const int ink = std::max(metrics.height(), metrics.tightBoundingRect(kTallestText).height());
  // A pixel of air above and below the ink, and the frame a selected row draws.
  return ink + 4;
}

void giveRowsRoom(QAbstractItemView* view) { view->setItemDelegate(new RoomyDelegate(view)); }
