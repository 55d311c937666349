#include "platform/window_placement.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLatin1String>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <Qt>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace WindowPlacement {
namespace {
// The X11 connection, when the windows are on an X server (not on Wayland or offscreen).
QNativeInterface::QX11Application* x11Application() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 && x11->connection() ? x11 : nullptr;
}

const char* const kKeptPlace = "vorlundFrameTopLeft";

// Asks the X server where the window's frame is: the client area's place on the root window, less
// the frame the window manager announces (_NET_FRAME_EXTENTS). Nothing off X11 or before a show.
std::optional<QPoint> frameTopLeftOnServer(const QWidget& window) {
  auto* x11 = x11Application();
  if (!x11 || !window.isVisible() || !window.windowHandle()) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
  if (!place) return std::nullopt;
  QPoint topLeft(place->dst_x, place->dst_y);
  std::free(place);
  static const char kExtents[] = "_NET_FRAME_EXTENTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof kExtents - 1, kExtents), nullptr);
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_get_property_reply_t* extents = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (extents && xcb_get_property_value_length(extents) == 16) {
      const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(extents));
      topLeft -= QPoint(static_cast<int>(sides[0]), static_cast<int>(sides[2]));  // left, top
    }
    std::free(extents);
  }
  std::free(atom);
  return topLeft;
}
// How far the client area lies inside the frame. Qt forgets it while a window is hidden; our
// windows are all framed alike, so another window's tells it then.
QPoint frameOffset(const QWidget& window) {
  const QPoint own = window.geometry().topLeft() - window.frameGeometry().topLeft();
  if (!own.isNull()) return own;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    const QPoint offset = other->geometry().topLeft() - other->frameGeometry().topLeft();
    if (other->isVisible() && !offset.isNull()) return offset;
  }
  return own;
}
}  // namespace

QPoint frameTopLeft(const QWidget& window) {
  if (!window.isVisible()) {
    const QVariant kept = window.property(kKeptPlace);
    if (kept.isValid()) return kept.toPoint();
  }
  return frameTopLeftOnServer(window).value_or(window.frameGeometry().topLeft());
}

void hideKeepingPlace(QWidget& window) {
  if (window.isVisible()) window.setProperty(kKeptPlace, frameTopLeft(window));
  window.hide();
}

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

void showAt(QWidget& window, QPoint frameTopLeft) {
  placeFrameAt(window, frameTopLeft);
  window.show();
  auto* x11 = x11Application();
  if (!x11 || !window.windowHandle()) return;
  // Qt skips a move to where it believes the window is, and its belief can be off once the window
  // manager moved the window: the window system is told directly.
  const QPoint client = frameTopLeft + frameOffset(window);
  const uint32_t values[] = {static_cast<uint32_t>(client.x()), static_cast<uint32_t>(client.y())};
  xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(x11->connection());
}

QPoint keepOnScreen(const QRect& frame, const QRect& screen) {
  const int left = std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width()));
  const int top = std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height()));
  return {left, top};
}

void centreOver(QWidget& window, const QWidget& opener) {
  const QRect over = opener.frameGeometry();
  const QSize own = frameSize(window, opener);
  QRect frame(QPoint(over.center().x() - own.width() / 2, over.center().y() - own.height() / 2), own);
  if (const QScreen* screen = opener.screen())
    frame.moveTopLeft(keepOnScreen(frame, screen->availableGeometry()));
  placeFrameAt(window, frame.topLeft());
}

void withoutMaximize(QWidget& window) {
  window.setFixedSize(window.size());
  const Qt::WindowFlags kind = window.windowFlags() & Qt::WindowType_Mask;
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

}  // namespace WindowPlacement
