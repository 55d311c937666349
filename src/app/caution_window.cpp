/*
 * Builds the dialog asked before a run in Delete mode: a fixed-size window laid out in twips, with
 * a larger centred heading, a wrapped warning and two buttons. Continue plays the click, hides the
 * dialog and starts the batch run. Cancel plays the click and only hides it. Neither button
 * deletes the window, so it is hidden rather than closed.
 */
#include "app/caution_window.h"

#include <QFont>
#include <cmath>

#include "app/main_window.h"
#include "app/run_starter.h"
#include "platform/twips.h"
#include "platform/window_registry.h"
#include "report/sound_cues.h"

form8::form8() {
  setWindowTitle(QStringLiteral("CAUTION Files Will Be Deleted"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  sizeTwips(this, 3855, 2715);
  useLayoutFont(this);
  Label1 = new QLabel(QStringLiteral("Caution Delete Mode"), this);
  QFont larger = Label1->font();
  larger.setPointSizeF(13.5);
  Label1->setFont(larger);
  Label1->setAlignment(Qt::AlignCenter);
  placeTwips(Label1, 120, 120, 3615, 420);
  Label2 = new QLabel(QStringLiteral("Delete mode Option is Checked .                     The Source File "
                                     "will be Deleted After extraction"),
                      this);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignCenter);
  placeTwips(Label2, 120, 660, 3615, 960);
  Command1 = new QPushButton(QStringLiteral("Continue"), this);
  placeTwips(Command1, 240, 1860, 1335, 450);
  Command2 = new QPushButton(QStringLiteral("Cancel"), this);
  placeTwips(Command2, 2280, 1860, 1335, 450);
  connect(Command1, &QPushButton::clicked, this, &form8::Continue);
  connect(Command2, &QPushButton::clicked, this, &form8::Cancel);
}

void form8::centreOverMainWindow() {
  const Form1& main = win<Form1>();
  // Centres by halves. With Form1 at x 100 and 800 wide, and this window 300 wide, left is 100 +
  // 400 − 150 = 350. lround then rounds any half pixel away from zero before the move.
  const double left = main.x() + 0.5 * main.width() - 0.5 * width();
  const double top = main.y() + 0.5 * main.height() - 0.5 * height();
  move(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
}

void form8::Continue() {
  modPlaySound::PlayClick();
  hide();
  RunStarter::startBatchRun();
}

void form8::Cancel() {
  modPlaySound::PlayClick();
  hide();
}
