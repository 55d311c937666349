#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// Where top-level windows stand. "Left" and "top" of a window mean its outer frame, title bar
// included, as the user sees it; Qt's move() takes the frame on a first show but, under some
// window managers, the client area on a later one. These helpers always place by the frame.
namespace WindowPlacement {

// The top-left corner of the window's outer frame, where the window system really has it (after
// the user moved the window, Qt's own idea can be off by the frame), or, for a window hidden by
// hideKeepingPlace, where it stood.
QPoint frameTopLeft(const QWidget& window);

// Hides the window and remembers where its frame stood, so that it is shown there again: a window
// mapped anew is otherwise placed by the window manager.
void hideKeepingPlace(QWidget& window);

// The size of the window's outer frame; before its first show, when the window manager has not
// framed it yet, as thick a frame as `framedLike` has.
QSize frameSize(const QWidget& window, const QWidget& framedLike);

// Moves the window so that its outer frame's top-left corner lands on `frameTopLeft`.
void placeFrameAt(QWidget& window, QPoint frameTopLeft);
// Shows the window with its outer frame's top-left corner on `frameTopLeft`, also when it was shown
// before and the window manager has moved or would place it by itself.
void showAt(QWidget& window, QPoint frameTopLeft);

// The top-left corner that puts a frame of `frame`'s size wholly on `screen`: `frame`'s own corner
// when it fits, otherwise moved left and up just enough (and never past the screen's left or top).
QPoint keepOnScreen(const QRect& frame, const QRect& screen);

// Places the window's frame centred over `opener`'s, wholly on the screen `opener` is on.
void centreOver(QWidget& window, const QWidget& opener);

// Takes maximise away from a window of fixed layout: its size is fixed, and the window manager
// is asked for a title, a system menu, minimise and close only.
void withoutMaximize(QWidget& window);

}  // namespace WindowPlacement
