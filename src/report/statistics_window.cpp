#include "report/statistics_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QString>
#include <cstdint>

#include "app/main_window.h"
#include "app/session_state.h"
#include "platform/twips.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/history_log.h"
#include "report/sound_cues.h"

namespace {
// The eight totals stand in two columns of four rows.
QLabel* totalLabel(QWidget* parent, const char* caption, int column, int row) {
  return twipsLabel(parent, caption, 120 + column * 4500, 480 + row * 330, 4380, 300);
}
}  // namespace

Form3::Form3() {
  setWindowTitle(QStringLiteral("Statistics About this Session"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  sizeTwips(this, 9120, 7080);
  useLayoutFont(this);

  Label1 = new QLabel(QStringLiteral("These are the Files That Were Extracted"), this);
  Label1->setAlignment(Qt::AlignCenter);
  placeTwips(Label1, 120, 90, 8880, 330);
  Label3 = totalLabel(this, "Total # of Maps MapsUnzipped = ", 0, 0);
  Label2 = totalLabel(this, "Total # of Files Unzipped = ", 1, 0);
  Label4 = totalLabel(this, "Total # of TexTures files installed = ", 0, 1);
  Label7 = totalLabel(this, "Total # of System files installed = ", 1, 1);
  Label5 = totalLabel(this, "Total # of Music files installed = ", 0, 2);
  Label8 = totalLabel(this, "Total # of UMOD files installed = ", 1, 2);
  Label6 = totalLabel(this, "Total # of Sounds files installed = ", 0, 3);
  Label9 = totalLabel(this, "Total # of Voice Packs installed = ", 1, 3);

  List1 = new QListWidget(this);
  List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  placeTwips(List1, 120, 1860, 8880, 4440);

  Command2 = twipsButton(this, "Clear List", 120, 6420, 1800, 450);
  Command1 = twipsButton(this, "Exit", 3660, 6420, 1800, 450);
  Command3 = twipsButton(this, "View log file", 7200, 6420, 1800, 450);
  connect(Command2, &QPushButton::clicked, this, &Form3::ClearList);
  connect(Command1, &QPushButton::clicked, this, &Form3::ExitWindow);
  connect(Command3, &QPushButton::clicked, this, &Form3::ViewLogFile);
}

void Form3::repaintList() {
  if (List1->isVisible()) List1->repaint();
}

void Form3::placeBesideMainWindow() {
  const Form1& main = win<Form1>();
  move(main.x() + main.frameGeometry().width(), main.y());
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
void UpdateStatistics() {
  Form3& stats = win<Form3>();
  const auto total = [](const char* caption, int16_t counter) {
    return QString::fromUtf8(caption) + QString::number(counter);
  };
  stats.Label2->setText(total("Total # of Files Unzipped = ", SessionState.FilesUnzipped));
  stats.Label3->setText(total("Total # of Maps files installed = ", SessionState.MapsCount));
  stats.Label4->setText(total("Total # of TexTures files installed = ", SessionState.TexturesCount));
  stats.Label5->setText(total("Total # of Music files installed = ", SessionState.MusicCount));
  stats.Label6->setText(total("Total # of Sounds files installed = ", SessionState.SoundsCount));
  stats.Label7->setText(total("Total # of System files installed = ", SessionState.SystemCount));
  stats.Label8->setText(total("Total # of UMOD files installed = ", SessionState.UmodCount));
  stats.Label9->setText(total("Total # of Voice Packs installed = ", SessionState.VoiceCount));
  if (stats.isVisible()) stats.repaint();
  stats.repaintList();
}
}  // namespace UnzipModule
