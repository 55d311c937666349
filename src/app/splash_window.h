#pragma once

#include <QLabel>
#include <QWidget>

#include "engine/unzip_component.h"

// The splash window: shown for three seconds at launch, then hidden for the life of the process.
// It hosts the one unzip component, `unzip1`.
class Form6 : public QWidget {
  Q_OBJECT
 public:
  Form6();

  QLabel* Image1;
  UnzipComponent unzip1;
};
