#pragma once

#include <QWidget>

// Sets the window's Tab order to reading order: the controls that take focus, from the top-left
// to the bottom-right by where they stand in the window (rows first, then left to right).
void orderFocusByPosition(QWidget& window);
