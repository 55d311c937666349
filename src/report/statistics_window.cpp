#include "report/statistics_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/install/redirect_copies.h"
#include "engine/package/game_layout.h"
#include "engine/package/package_check.h"
#include "engine/remote/ssh_address.h"
#include "main_window/main_window.h"
#include "platform/roomy_rows.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "report/document_opener.h"
#include "report/installed_addons_window.h"
#include "report/session_log.h"
#include "session/session_settings.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

namespace {
constexpr int kMargin = 120;       // twips around and between the parts
constexpr int kColumnGap = 120;    // twips between the two columns of totals
constexpr int kListHeight = 4440;  // twips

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
  giveRowsRoom(List1);
  List1->setSelectionMode(QAbstractItemView::ExtendedSelection);

  Command2 = twipsButton(this, "Clear List", 0, 6420, 1800, 450);
  Command1 = twipsButton(this, "Exit", 0, 6420, 1800, 450);
  Command3 = twipsButton(this, "View log file", 0, 6420, 1800, 450);
  Command4 = twipsButton(this, "Check Game Folders", 0, 6420, 1800, 450);
  Command5 = twipsButton(this, "Copy packages the network folders need", 0, 6420, 1800, 450);
  Command5->hide();
  Command6 = twipsButton(this, "Installed Add-ons", 0, 6420, 1800, 450);
  Command6->setToolTip(QStringLiteral(
      "The add-ons installed in the local and network game folders: uninstall one from all of them"));
  Command4->setToolTip(QStringLiteral(
      "Reads the packages of the local and network game folders: what they need and cannot find, and "
      "what differs between the folders"));
  fitToContents();
  connect(Command2, &QPushButton::clicked, this, &Form3::ClearList);
  connect(Command1, &QPushButton::clicked, this, &Form3::ExitWindow);
  connect(Command3, &QPushButton::clicked, this, &Form3::ViewLogFile);
  connect(Command4, &QPushButton::clicked, this, &Form3::CheckGameFolders);
  connect(Command5, &QPushButton::clicked, this, &Form3::CopyPackagesClick);
  connect(Command6, &QPushButton::clicked, this, &Form3::InstalledAddonsClick);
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
  List1->setGeometry(margin, twips(1860), inner, twips(kListHeight));
  // The buttons side by side, each as wide as its label needs (at least as wide as drawn), in as
  // many rows as their labels take at this font and scale: the window grows by a row, never cuts
  // a label.
  const std::vector<QPushButton*> buttons = {Command2, Command1, Command3, Command4, Command6};
  const int gap = twips(kMargin);
  const int rowStep = twips(510);
  std::vector<std::vector<QPushButton*>> rows(1);
  int rowWidth = 0;
  for (QPushButton* button : buttons) {
    const int wanted = std::min(inner, std::max(twips(1800), button->sizeHint().width()));
    if (!rows.back().empty() && rowWidth + gap + wanted > inner) {
      rows.emplace_back();
      rowWidth = 0;
    }
    rowWidth += (rows.back().empty() ? 0 : gap) + wanted;
    rows.back().push_back(button);
  }
  for (size_t row = 0; row < rows.size(); ++row) {
    // Each row spread over the whole width: what is left over is shared out between its buttons.
    int needed = 0;
    for (QPushButton* button : rows[row])
      needed += std::min(inner, std::max(twips(1800), button->sizeHint().width()));
    const int count = static_cast<int>(rows[row].size());
    const int spare = std::max(0, inner - needed - (count - 1) * gap) / count;
    int left = margin;
    for (QPushButton* button : rows[row]) {
      const int width = std::min(inner, std::max(twips(1800), button->sizeHint().width())) + spare;
      button->setGeometry(left, twips(6420) + static_cast<int>(row) * rowStep, width, twips(450));
      left += width + gap;
    }
  }
  // The offer to copy packages stands under the list, which makes room for it while it shows.
  Command5->setGeometry(margin, twips(1860 + kListHeight) - twips(450), inner, twips(450));
  setFixedSize(width, twips(7080) + static_cast<int>(rows.size() - 1) * rowStep);
}

// The game folders in force: the local folder Setup shows, then the network folders (as the
// destination window lists them once it is loaded, else as stored).
QStringList Form3::gameFolders() {
  QStringList folders;
  const QString local = win<Form5>().Label3->text();
  if (!local.isEmpty()) folders << local;
  if (isLoaded<Form4>()) {
    const QListWidget* list = win<Form4>().List1;
    for (int i = 0; i < list->count(); ++i) folders << list->item(i)->text();
  } else {
    folders += SessionSettings::readNetworkFolders();
  }
  // Game folders on servers keep no list of add-ons yet: only the folders of this computer's.
  folders.removeIf([](const QString& folder) { return SshAddress::looksLikeOne(folder); });
  return folders;
}

void Form3::InstalledAddonsClick() {
  modPlaySound::PlayClick();
  InstalledAddonsWindow& window = win<InstalledAddonsWindow>();
  // It asks for the archive to adopt; the main window's choice is answered from here.
  disconnect(&window, &InstalledAddonsWindow::adoptRequested, this, nullptr);
  connect(&window, &InstalledAddonsWindow::adoptRequested, this,
          [&window] { window.adopt(win<Form1>().chosenArchive()); });
  window.showFor({gameFolders(), SessionSettings::read(SettingsFile::RedirectFolder), {}}, this);
}

namespace {
// The redirect folder of the settings when the check may read it: a folder, and none in or around
// a game folder (whose files it would be taken for). Says why not otherwise.
QString redirectToCheck(const QStringList& folders, QString& why) {
  const QString redirect = SessionSettings::read(SettingsFile::RedirectFolder);
  if (redirect.isEmpty()) return {};
  why = QFileInfo(redirect).isDir() ? RedirectCopies::whyNotARedirect(redirect, folders)
                                    : redirect + QStringLiteral(": not a folder");
  return why.isEmpty() ? redirect : QString();
}
}  // namespace

void Form3::CheckGameFolders() {
  if (BackgroundWork::busy()) return;
  modPlaySound::PlayClick();
  const QStringList folders = gameFolders();
  if (folders.isEmpty()) {
    addLine(QStringLiteral("No game folder to check: choose one in Setup"));
    return;
  }
  offer({});
  QString redirectWhy;
  const QString redirect = redirectToCheck(folders, redirectWhy);
  if (!redirectWhy.isEmpty()) addLine(QStringLiteral("The redirect folder is not checked: ") + redirectWhy);
  // Read on a thread of its own; the windows answer meanwhile.
  Command4->setEnabled(false);
  PackageCheck::Report report;
  const QString local = win<Form5>().Label3->text();
  QStringList network = folders;
  network.removeAll(local);
  Offer offered{
      std::make_shared<BringOperation>(local, network),
      redirect.isEmpty() ? nullptr : std::make_shared<RedirectSyncOperation>(folders.first(), redirect)};
  // The local folder is the user's client: on Linux it may read its preference ini.
  QHash<QString, QString> inis;
  if (const QString client = GameLayout::clientIniOf(local); !client.isEmpty()) inis.insert(local, client);
  BackgroundWork::run(QStringLiteral("Checking the packages of the game folders"),
                      [&](const BackgroundWork::Progress& progress) {
                        report = PackageCheck::check(folders, progress, redirect, inis);
                        if (report.unusable()) return;
                        if (!local.isEmpty()) offered.copies->plan({});
                        if (offered.sync) offered.sync->plan({});
                      });
  Command4->setEnabled(true);
  // By folder, errors first, with the counts: what an admin fixes first comes first.
  const QStringList findings = report.groupedLines();
  for (const QString& finding : findings) addLine(finding);
  if (findings.isEmpty())
    addLine(QStringLiteral("No package problems found in ") + folders.join(QStringLiteral(", ")));
  if (!report.unusable()) offer(std::move(offered));
  List1->scrollToBottom();
  repaintList();
}

// Offers, under the list, what the check found can be mended: the packages the network folders
// need that the local folder holds, and the .uz files the redirect folder lacks (nothing offered
// when there is none).
void Form3::offer(Offer offered) {
  const size_t copies = offered.copies ? offered.copies->copies() : 0;
  const size_t uz = offered.sync ? offered.sync->copies() : 0;
  if (copies == 0) offered.copies = nullptr;
  if (uz == 0) offered.sync = nullptr;
  offered_ = std::move(offered);
  QStringList parts;
  if (copies > 0) parts << QStringLiteral("Copy %1 packages the network folders need").arg(copies);
  if (uz > 0) parts << QStringLiteral("Write %1 .uz files the redirect folder lacks").arg(uz);
  Command5->setText(parts.join(QStringLiteral("; ")));
  const bool shown = !parts.isEmpty();
  Command5->setVisible(shown);
  const QRect list = List1->geometry();
  List1->setGeometry(list.left(), list.top(), list.width(),
                     twips(kListHeight) - (shown ? Command5->height() + twips(kMargin) : 0));
}

void Form3::CopyPackagesClick() {
  if (BackgroundWork::busy() || (!offered_.copies && !offered_.sync)) return;
  modPlaySound::PlayClick();
  QStringList lines;
  if (offered_.copies)
    lines << QStringLiteral("Copies %1 packages the network folders need into").arg(offered_.copies->copies())
          << offered_.copies->folders().join(QStringLiteral(", "));
  if (offered_.sync)
    lines << QStringLiteral("Writes %1 .uz files the redirect folder lacks into").arg(offered_.sync->copies())
          << offered_.sync->redirect();
  form8& caution = win<form8>();
  caution.ask(QStringLiteral("CAUTION Files Will Be Copied"), QStringLiteral("Caution Copy"), lines,
              [this] { copyPackages(); });
  caution.centreOverMainWindow();
  caution.show();
}

// Does what was offered, each as one step that --undo of its folder takes back; says how each
// ended in vorlund-install's words.
void Form3::copyPackages() {
  const Offer offered = std::exchange(offered_, {});
  offer({});
  OperationOutcome copied, written;
  BackgroundWork::run(offered.copies ? QStringLiteral("Copying packages into the network folders")
                                     : QStringLiteral("Writing .uz files into the redirect folder"),
                      [&](const BackgroundWork::Progress& progress) {
                        if (offered.copies) copied = offered.copies->carryOut(progress);
                        if (offered.sync) written = offered.sync->carryOut(progress);
                      });
  for (const QString& line : copied.problems + copied.lines + written.problems + written.lines) addLine(line);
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
  const QSize size = WindowPlacement::frameSize(*this, main);
  QRect frame(QPoint(mainFrame.left() + mainFrame.width(), mainFrame.top()), size);
  const QScreen* screen = main.screen();
  if (!screen) return frame.topLeft();
  const QRect available = screen->availableGeometry();
  // Beside the main window where it fits: to its right, else to its left, else below it.
  for (const QPoint corner : {frame.topLeft(), QPoint(mainFrame.left() - size.width(), mainFrame.top()),
                              QPoint(mainFrame.left(), mainFrame.bottom() + 1)})
    if (available.contains(QRect(corner, size))) return corner;
  // Otherwise just far enough left and up to be wholly on the main window's screen.
  return WindowPlacement::keepOnScreen(frame, available);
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
