#pragma once

#include <QLabel>
#include <QWidget>

// The splash window: shown for three seconds at launch, then hidden for the life of the process.
class Form6 : public QWidget {
  Q_OBJECT
 public:
  Form6();

  QLabel* Image1;
};
