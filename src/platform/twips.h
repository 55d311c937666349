#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <Qt>

class QLabel;
class QPushButton;
class QWidget;

// Window layouts are given in twips: 15 twips are one pixel at 96 dpi, scaled by the screen's dpi.
int twips(int value);
// Places a widget at left, top with width × height, all in twips.
void placeTwips(QWidget* widget, int left, int top, int width, int height);
// Sizes a top-level window's client area in twips.
void sizeTwips(QWidget* window, int width, int height);

// The small sans-serif type the twips layouts were made for (8 points at 96 dpi).
void useLayoutFont(QWidget* window);

// A button or a label with its caption, placed in twips.
QPushButton* twipsButton(QWidget* parent, const char* caption, int left, int top, int width, int height);
QLabel* twipsLabel(QWidget* parent, const char* caption, int left, int top, int width, int height,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
