#include "platform/window_placement.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <Qt>
#include <algorithm>

namespace WindowPlacement {

QPoint frameTopLeft(const QWidget& window) { return window.frameGeometry().topLeft(); }

QSize frameSize(const QWidget& window, const QWidget& framedLike) {
  const QSize frame = window.frameGeometry().size();
  if (frame != window.size()) return frame;
  return window.size() + framedLike.frameGeometry().size() - framedLike.size();
}

void placeFrameAt(QWidget& window, QPoint frameTopLeft) {
  // Once a window has been shown its frame is known: place the client area below and right of
  // it, which every window manager honours. Before that, move() places the frame itself.
  const QPoint frameOffset = window.geometry().topLeft() - window.frameGeometry().topLeft();
  if (frameOffset.isNull()) {
    window.move(frameTopLeft);
    return;
  }
  window.setGeometry(QRect(frameTopLeft + frameOffset, window.size()));
}

QPoint keepOnScreen(const QRect& frame, const QRect& screen) {
  const int left = std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width()));
  const int top = std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height()));
  return {left, top};
}

void withoutMaximize(QWidget& window) {
  window.setFixedSize(window.size());
  const Qt::WindowFlags kind = window.windowFlags() & Qt::WindowType_Mask;
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

}  // namespace WindowPlacement
