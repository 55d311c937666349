/*
 * Builds the main window from controls placed in twips, keeps its file list current with a timer,
 * and turns each button, double-click, Enter key, drop and close into a signal for the program
 * above. During a run, showRunGoing(true) disables the controls that start things and drags are
 * refused. showRunProgress narrows the status line to make room for the file count and shows the
 * bar, and showRunGoing(false) restores the layout. A close asked for meanwhile is held until
 * runEnded.
 */
#include "main_window/main_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMimeData>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <Qt>
#include <initializer_list>

#include "engine/files/folder_listing.h"
#include "platform/data_files.h"
#include "platform/focus_order.h"
#include "platform/status_line.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "session/sound_cues.h"

namespace {
// Where the count of a run's files begins, at the right end of the status line.
constexpr int kRunCountLeft = 6405;
}  // namespace

Form1::Form1() {
  setWindowTitle(QStringLiteral("Vorlund VER-1.2"));
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(grey);
  setAutoFillBackground(true);
  resize(twips(7905), twips(6855));
  useLayoutFont(this);

  Command1 = twipsButton(this, "View History", 52, 30, 1200, 465);
  Command2 = twipsButton(this, "Setup", 52, 630, 1200, 465);
  Picture1 = twipsLabel(this, "", 1350, 0, 5175, 1260, Qt::AlignCenter);
  Picture1->setPixmap(QPixmap(DataFiles::locate(QStringLiteral("banner.png"))));
  Command6 = twipsButton(this, "Exit Program", 6652, 30, 1200, 465);
  Command12 = twipsButton(this, "Extract Files ", 6652, 630, 1200, 465);
  Label7 = twipsLabel(this, "Notes - Double Click to install a single File ", 60, 1260, 3045, 315);
  Label13 = twipsLabel(this, "- Supports Drag and Drop ", 540, 1530, 2565, 255);
  Command3 = twipsButton(this, "View Map Readme File", 90, 1830, 1875, 375);
  File1 = new FileListBox(this);
  placeTwips(File1, 30, 2220, 4155, 1650);
  Frame1 = new QGroupBox(QStringLiteral("Current Program Settings"), this);
  placeTwips(Frame1, 4320, 1410, 3525, 2475);
  buildSettingsFrame();
  Label5 = twipsLabel(this, "Status", 180, 3930, 585, 435);
  Label17 = new StatusLine(QStringLiteral("Ready"), this);
  Label17->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  placeTwips(Label17, 810, 3930, 7035, 375);
  progressBar = new QProgressBar(this);
  placeTwips(progressBar, 810, 4275, 7035, 75);
  // The bar counts in thousandths, matching fraction * 1000 in showRunProgress.
  progressBar->setRange(0, 1000);
  progressBar->setTextVisible(false);
  progressBar->hide();
  // Spans from kRunCountLeft to the window's right edge at 7845 twips.
  Label24 =
      twipsLabel(this, "", kRunCountLeft, 3930, 7845 - kRunCountLeft, 375, Qt::AlignRight | Qt::AlignTop);
  Label24->hide();
  buildTypeRows();

  WindowPlacement::withoutMaximize(*this);
  // Runs after every control is built because it turns off drops on the children that exist at
  // that moment.
  takeDropsForTheWholeWindow();

  Timer1 = new QTimer(this);
  // The first tick comes after 100 ms, and Timer1Timer then slows the timer to once a second.
  Timer1->setInterval(100);
  Timer1->start();

  connect(File1, &QListWidget::itemDoubleClicked, this, &Form1::File1DblClick);
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);
  connect(Command2, &QPushButton::clicked, this, &Form1::SetupClick);
  connect(Command12, &QPushButton::clicked, this, &Form1::ExtractFilesClick);
  connect(Command6, &QPushButton::clicked, this, &Form1::ExitProgramClick);
  connect(Command1, &QPushButton::clicked, this, &Form1::ViewHistoryClick);
  connect(Command3, &QPushButton::clicked, this, &Form1::ViewReadmeClick);
  orderFocusByPosition(*this);
}

void Form1::buildSettingsFrame() {
  struct Row {
    int top;
    QLabel** caption;
    const char* captionText;
    QLabel** value;
    const char* initial;
  };
  const Row rows[] = {
      {390, &Label1, "Install To local Folder --", &Label15, "Disabled"},
      {630, &Label4, " Install  to Network Folders --", &Label16, "Disabled"},
      {870, &Label20, "Archive Mode --", &Label14, "Do Nothing"},
      {1086, &Label21, "Sound --", &Label18, "Disabled "},
      {1320, &Label19, "View  Text --", &Label22, "Disabled"},
      {1590, &Label6, "Install Umods --", &Label23, "Disabled"},
  };
  for (const Row& row : rows) {
    *row.caption =
        twipsLabel(Frame1, row.captionText, 60, row.top, 2205, 225, Qt::AlignRight | Qt::AlignVCenter);
    *row.value = twipsLabel(Frame1, row.initial, 2350, row.top, 840, 225);
  }
}

void Form1::buildTypeRows() {
  struct Row {
    int top;
    QLabel** caption;
    const char* captionText;
    QLineEdit** box;
    int boxLeft;
  };
  const Row rows[] = {
      {4365, &Label8, "MAPS-----------", &Text6, 1110},   {4707, &Label9, "Textures--------", &Text7, 1110},
      {5049, &Label10, "Music-----------", &Text8, 1125}, {5391, &Label11, "Sounds--------", &Text9, 1125},
      {5733, &Label12, "System---------", &Text10, 1125}, {6075, &Label3, "UMOD ---------", &Text11, 1125},
      {6420, &Label2, "Voice ---------", &Text12, 1125},
  };
  for (const Row& row : rows) {
    *row.caption =
        twipsLabel(this, row.captionText, 150, row.top, 960, 285, Qt::AlignRight | Qt::AlignVCenter);
    *row.box = new QLineEdit(this);
    placeTwips(*row.box, row.boxLeft, row.top, 6675, 285);
  }
}

// Drop intake is in place from the moment the window is loaded until shutdown. A drop anywhere on
// the window reaches it: no control takes a drop for itself (a line edit would paste the file's
// address). Enter on the file list installs the selected file, as a double-click does.
void Form1::takeDropsForTheWholeWindow() {
  setAcceptDrops(true);
  for (QWidget* child : findChildren<QWidget*>()) child->setAcceptDrops(false);
  // The filter lets eventFilter catch Enter on the list.
  File1->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == File1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter acts only when an entry is selected. Otherwise the key goes on to the list.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && File1->listIndex() >= 0) {
      File1DblClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::repaintNow() {
  // A hidden window is skipped. repaint draws at once, unlike update.
  if (isVisible()) repaint();
}

QString Form1::chosenArchive() const {
  const int selected = File1->listIndex();
  // The list's path goes through withTrailingSlash before the entry name is appended, giving a
  // full path.
  return selected < 0 ? QString() : withTrailingSlash(File1->path()) + File1->entry(selected);
}

void Form1::Timer1Timer() {
  Timer1->setInterval(1000);
  // The selection is saved by position and set again after refresh, so the periodic reload keeps
  // the user's choice.
  const int selected = File1->listIndex();
  File1->refresh();
  File1->setListIndex(selected);
}

void Form1::ExitProgramClick() {
  // The click sound plays first. close still goes through closeEvent, so during a run it only
  // asks.
  modPlaySound::PlayClick();
  close();
}

void Form1::File1DblClick() { emit singleFileAsked(); }
void Form1::SetupClick() { emit setupAsked(); }
void Form1::ExtractFilesClick() { emit extractAsked(); }
void Form1::ViewHistoryClick() { emit historyAsked(); }
void Form1::ViewReadmeClick() { emit readmeAsked(); }

// During a run the window closes once the run has ended (runEnded()); what ends the run sooner
// is the program's to decide.
void Form1::closeEvent(QCloseEvent* event) {
  if (runGoing_) {
    event->ignore();
    // closeAfterRun_ makes runEnded close the window later. closing is emitted only when a close
    // is accepted.
    closeAfterRun_ = true;
    emit closeAskedDuringRun();
    return;
  }
  event->accept();
  emit closing();
}

// A drop is always a copy for the program it came from: the file stays where it was.
void Form1::dragEnterEvent(QDragEnterEvent* event) {
  // Refused while a run goes or when the drag carries no URLs, so no drop event follows.
  if (!event->mimeData()->hasUrls() || runGoing_) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void Form1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first URL is used, and it must be a local file. Other files in a multi-file drop are
  // ignored.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit fileDropped(urls.first().toLocalFile());
}

void Form1::showRunGoing(bool going) {
  runGoing_ = going;
  // File1 is included so that a double-click on it cannot start another run.
  for (QWidget* control : std::initializer_list<QWidget*>{Command2, Command12, Command3, File1})
    control->setEnabled(!going);
  if (going) return;
  progressBar->hide();
  Label24->hide();
  // Restores the status line to full width, undoing the narrowing done by showRunProgress.
  placeTwips(Label17, 810, 3930, 7035, 375);
}

void Form1::showRunProgress(int done, int total, double fraction) {
  // Label24's visibility marks the first progress call of a run.
  if (!Label24->isVisible()) {
    // The status line makes room for the count at its right end while the run goes.
    placeTwips(Label17, 810, 3930, kRunCountLeft - 810, 375);
    Label24->show();
  }
  Label24->setText(QStringLiteral("%1 of %2 files").arg(done).arg(total));
  // A fraction of 0.25 gives 250 on the 0–1000 bar.
  progressBar->setValue(static_cast<int>(fraction * 1000));
  progressBar->show();
}

void Form1::runEnded() {
  // close goes through closeEvent again, so it takes effect only once showRunGoing(false) has
  // cleared runGoing_.
  if (closeAfterRun_) close();
}
