#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// Where top-level windows stand. "Left" and "top" of a window mean its outer frame, title bar
// included, as the user sees it; Qt's move() takes the frame on a first show but, under some
// window managers, the client area on a later one. These helpers always place by the frame.
namespace WindowPlacement {

// The top-left corner of the window's outer frame.
QPoint frameTopLeft(const QWidget& window);

// The size of the window's outer frame; before its first show, when the window manager has not
// framed it yet, as thick a frame as `framedLike` has.
QSize frameSize(const QWidget& window, const QWidget& framedLike);

// Moves the window so that its outer frame's top-left corner lands on `frameTopLeft`.
void placeFrameAt(QWidget& window, QPoint frameTopLeft);

// The top-left corner that puts a frame of `frame`'s size wholly on `screen`: `frame`'s own corner
// when it fits, otherwise moved left and up just enough (and never past the screen's left or top).
QPoint keepOnScreen(const QRect& frame, const QRect& screen);

// Takes maximise away from a window of fixed layout: its size is fixed, and the window manager
// is asked for a title, a system menu, minimise and close only.
void withoutMaximize(QWidget& window);

}  // namespace WindowPlacement
