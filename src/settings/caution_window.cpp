#include "settings/caution_window.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "main_window/main_window.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "session/sound_cues.h"

namespace {
constexpr int kWidth = 3855;  // twips, widened where the caption or a line needs more
constexpr int kHeight = 2715;
// Room a window manager's title bar takes beside the caption: icon, buttons and padding.
constexpr int kTitleBarExtra = 120;  // pixels

// The two lines of the warning. As a caption they stand in one text separated by a run of blanks
// that the wrapping turned into a line break; the break is made explicit so no word moves up.
const QString kFirstLine = QStringLiteral("Delete mode Option is Checked .");
const QString kSecondLine = QStringLiteral("The Source File will be Deleted After extraction");
}  // namespace

form8::form8() {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  useLayoutFont(this);
  Label1 = new QLabel(this);
  QFont larger = Label1->font();
  larger.setPointSizeF(13.5);
  Label1->setFont(larger);
  Label1->setAlignment(Qt::AlignCenter);
  Label2 = new QLabel(this);
  Label2->setAlignment(Qt::AlignCenter);
  Command1 = new QPushButton(QStringLiteral("Continue"), this);
  Command2 = new QPushButton(QStringLiteral("Cancel"), this);
  askDeleteMode(nullptr);
  connect(Command1, &QPushButton::clicked, this, &form8::Continue);
  connect(Command2, &QPushButton::clicked, this, &form8::Cancel);
}

// Wide enough for the whole caption in the title bar and for the warning's longest line.
void form8::layOut(const QString& longestLine) {
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);  // title bars mostly set their caption in bold
  const int captionWidth =
      QFontMetrics(titleFont).horizontalAdvance(windowTitle()) * 11 / 10 + kTitleBarExtra;
  const int lineWidth = fontMetrics().horizontalAdvance(longestLine) + twips(240);
  const int width = std::max({twips(kWidth), captionWidth, lineWidth + twips(240)});
  setFixedSize(width, twips(kHeight));
  WindowPlacement::withoutMaximize(*this);
  const int inner = width - 2 * twips(120);
  Label1->setGeometry(twips(120), twips(120), inner, twips(420));
  Label2->setGeometry(twips(120), twips(660), inner, twips(960));
  const int gap = (width - 2 * twips(1335)) / 3;
  Command1->setGeometry(gap, twips(1860), twips(1335), twips(450));
  Command2->setGeometry(width - gap - twips(1335), twips(1860), twips(1335), twips(450));
}

void form8::askDeleteMode(std::function<void()> onContinue) {
  ask(QStringLiteral("CAUTION Files Will Be Deleted"), QStringLiteral("Caution Delete Mode"),
      {kFirstLine, kSecondLine}, std::move(onContinue));
}

void form8::ask(const QString& title, const QString& heading, const QStringList& lines,
                std::function<void()> onContinue) {
  setWindowTitle(title);
  Label1->setText(heading);
  Label2->setText(lines.join(QLatin1Char('\n')));
  QString longest;
  for (const QString& line : lines)
    if (fontMetrics().horizontalAdvance(line) > fontMetrics().horizontalAdvance(longest)) longest = line;
  layOut(longest);
  onContinue_ = std::move(onContinue);
}

void form8::centreOverMainWindow() {
  const Form1& mainWindow = win<Form1>();
  const QRect main = mainWindow.frameGeometry();
  const QSize own = WindowPlacement::frameSize(*this, mainWindow);
  const double left = main.left() + 0.5 * main.width() - 0.5 * own.width();
  const double top = main.top() + 0.5 * main.height() - 0.5 * own.height();
  WindowPlacement::placeFrameAt(
      *this, QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top))));
}

void form8::Continue() {
  modPlaySound::PlayClick();
  hide();
  if (const std::function<void()> then = std::exchange(onContinue_, nullptr)) then();
}

void form8::Cancel() {
  modPlaySound::PlayClick();
  hide();
  onContinue_ = nullptr;
}

void form8::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}
