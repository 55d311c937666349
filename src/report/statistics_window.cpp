#include "report/statistics_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

#include "engine/package/package_check.h"
#include "main_window/main_window.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/session_log.h"
#include "session/session_settings.h"
#include "session/sound_cues.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

namespace {
constexpr int kMargin = 120;     // twips around and between the parts
constexpr int kColumnGap = 120;  // twips between the two columns of totals

// The eight totals stand in two columns of four rows, placed once all are made.
QLabel* totalLabel(QWidget* parent, const char* caption) {
  return new QLabel(QString::fromUtf8(caption), parent);
}
}  // namespace

Form3::Form3() {
  setWindowTitle(QStringLiteral("Statistics About this Session"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  useLayoutFont(this);

  Label1 = new QLabel(QStringLiteral("These are the Files That Were Extracted"), this);
  Label1->setAlignment(Qt::AlignCenter);
  Label3 = totalLabel(this, "Total # of Maps MapsUnzipped = ");
  Label2 = totalLabel(this, "Total # of Files Unzipped = ");
  Label4 = totalLabel(this, "Total # of TexTures files installed = ");
  Label7 = totalLabel(this, "Total # of System files installed = ");
  Label5 = totalLabel(this, "Total # of Music files installed = ");
  Label8 = totalLabel(this, "Total # of UMOD files installed = ");
  Label6 = totalLabel(this, "Total # of Sounds files installed = ");
  Label9 = totalLabel(this, "Total # of Voice Packs installed = ");

  List1 = new QListWidget(this);
  List1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  Command2 = twipsButton(this, "Clear List", 0, 6420, 1800, 450);
  Command1 = twipsButton(this, "Exit", 0, 6420, 1800, 450);
  Command3 = twipsButton(this, "View log file", 0, 6420, 1800, 450);
  Command4 = twipsButton(this, "Check Game Folders", 0, 6420, 1800, 450);
  Command4->setToolTip(QStringLiteral(
      "Reads the packages of the local and network game folders: what they need and cannot find, and "
      "what differs between the folders"));
  fitToContents();
  connect(Command2, &QPushButton::clicked, this, &Form3::ClearList);
  connect(Command1, &QPushButton::clicked, this, &Form3::ExitWindow);
  connect(Command3, &QPushButton::clicked, this, &Form3::ViewLogFile);
  connect(Command4, &QPushButton::clicked, this, &Form3::CheckGameFolders);
}

// The window is as wide as two columns of totals need, with the largest count a total can show,
// and no wider: it must fit beside the main window on an ordinary screen.
void Form3::fitToContents() {
  QLabel* const left[] = {Label3, Label4, Label5, Label6};
  QLabel* const right[] = {Label2, Label7, Label8, Label9};
  // Label3 later reads "Total # of Maps files installed = ", longer than its first caption.
  int widest = fontMetrics().horizontalAdvance(QStringLiteral("Total # of Maps files installed = 32767"));
  for (QLabel* const label : {Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9})
    widest = std::max(widest, fontMetrics().horizontalAdvance(label->text() + QStringLiteral("32767")));
  const int column = widest + twips(60);
  const int margin = twips(kMargin);
  const int width = 2 * margin + 2 * column + twips(kColumnGap);
  for (int row = 0; row < 4; ++row) {
    const int top = twips(480 + row * 330);
    left[row]->setGeometry(margin, top, column, twips(300));
    right[row]->setGeometry(width - margin - column, top, column, twips(300));
  }
  const int inner = width - 2 * margin;
  Label1->setGeometry(margin, twips(90), inner, twips(330));
  List1->setGeometry(margin, twips(1860), inner, twips(4440));
  QPushButton* const buttons[] = {Command2, Command1, Command3, Command4};
  const int step = (inner - Command2->width()) / 3;
  for (int i = 0; i < 4; ++i) buttons[i]->move(margin + i * step, twips(6420));
  setFixedSize(width, twips(7080));
}

void Form3::CheckGameFolders() {
  modPlaySound::PlayClick();
  QStringList folders;
  // The local folder in force, as setup shows it, and the network folders of the destination window.
  const QString local = win<Form5>().Label3->text();
  if (!local.isEmpty()) folders << local;
  if (isLoaded<Form4>()) {
    const QListWidget* list = win<Form4>().List1;
    for (int i = 0; i < list->count(); ++i) folders << list->item(i)->text();
  } else {
    folders += SessionSettings::readNetworkFolders();
  }
  if (folders.isEmpty()) {
    addLine(QStringLiteral("No game folder to check: choose one in Setup"));
    return;
  }
  const QStringList findings = PackageCheck::check(folders).textLines();
  for (const QString& finding : findings) addLine(finding);
  if (findings.isEmpty())
    addLine(QStringLiteral("No package problems found in ") + folders.join(QStringLiteral(", ")));
  List1->scrollToBottom();
  repaintList();
}

void Form3::repaintList() {
  if (List1->isVisible()) List1->repaint();
}

void Form3::placeBesideMainWindow() { WindowPlacement::placeFrameAt(*this, besideMainWindow()); }

QPoint Form3::besideMainWindow() const {
  const Form1& main = win<Form1>();
  const QRect mainFrame(WindowPlacement::frameTopLeft(main), main.frameGeometry().size());
  QRect frame(QPoint(mainFrame.left() + mainFrame.width(), mainFrame.top()),
              WindowPlacement::frameSize(*this, main));
  // Beside the main window when it fits there; otherwise just far enough left and up to be
  // wholly on the main window's screen.
  if (const QScreen* screen = main.screen())
    frame.moveTopLeft(WindowPlacement::keepOnScreen(frame, screen->availableGeometry()));
  return frame.topLeft();
}

void Form3::ClearList() {
  modPlaySound::PlayClick();
  hide();
  List1->clear();
  repaintList();
  show();
  if (isVisible()) repaint();
}

void Form3::ExitWindow() {
  modPlaySound::PlayClick();
  hide();
}

void Form3::ViewLogFile() {
  modPlaySound::PlayClick();
  // The log the program writes, by its full path: the one in the working folder.
  RunFileModule::RunFile(HistoryLog::logFilePath(), QDir::currentPath(), 1);
}

void Form3::closeEvent(QCloseEvent* event) {
  event->accept();
  // Closing this window ends the program, as closing the main window does.
  if (isLoaded<Form1>()) win<Form1>().close();
}

namespace UnzipModule {
void UpdateStatistics(const SessionTotals& totals) {
  Form3& stats = win<Form3>();
  stats.keepTotals(totals);
  const auto total = [](const char* caption, int16_t counter) {
    return QString::fromUtf8(caption) + QString::number(counter);
  };
  stats.Label2->setText(total("Total # of Files Unzipped = ", totals.filesUnzipped));
  stats.Label3->setText(total("Total # of Maps files installed = ", totals.maps));
  stats.Label4->setText(total("Total # of TexTures files installed = ", totals.textures));
  stats.Label5->setText(total("Total # of Music files installed = ", totals.music));
  stats.Label6->setText(total("Total # of Sounds files installed = ", totals.sounds));
  stats.Label7->setText(total("Total # of System files installed = ", totals.system));
  stats.Label8->setText(total("Total # of UMOD files installed = ", totals.umod));
  stats.Label9->setText(total("Total # of Voice Packs installed = ", totals.voice));
  if (stats.isVisible()) stats.repaint();
  stats.repaintList();
}
}  // namespace UnzipModule
