/*
 * Converts twip layout measures to pixels for the primary screen's logical dpi, and builds widgets
 * placed by them.
 */
#include "platform/twips.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cmath>

int twips(int value) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the 96 dpi base is assumed, so a twip value maps to value / 15 pixels.
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  // Example: 150 twips is 10 pixels at 96 dpi and 15 at 144 dpi; each value is rounded on its own,
  // so a widget's right edge can lie a pixel off a neighbour's left.
  return static_cast<int>(std::lround(value / 15.0 * dpi / 96.0));
}

void placeTwips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

void sizeTwips(QWidget* window, int width, int height) { window->setFixedSize(twips(width), twips(height)); }

void useLayoutFont(QWidget* window) {
  QFont font = window->font();
  // The layouts were drawn for a narrow 8-point face; a condensed sans comes closest where installed.
  font.setPixelSize(twips(150));
  font.setStretch(QFont::SemiCondensed);
  window->setFont(font);
}

QPushButton* twipsButton(QWidget* parent, const char* caption, int left, int top, int width, int height) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  placeTwips(button, left, top, width, height);
  return button;
}

QLabel* twipsLabel(QWidget* parent, const char* caption, int left, int top, int width, int height,
                   Qt::Alignment alignment) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setAlignment(alignment);
  placeTwips(label, left, top, width, height);
  return label;
}
