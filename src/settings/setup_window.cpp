/*
 * Builds the setup window: STEP buttons that open the folder windows, four archive-mode radio
 * buttons, the option check boxes and the folder labels. Two tables drive the boxes. kCheckRows
 * ties each of the first five to its settings key, an optional session flag and a main-window
 * label. kSwitchRows adds boxes that only write their key, and one of them asks through the
 * caution window before it turns on. A click writes the settings file at once, while
 * showArchiveMode and showSwitches set the controls from stored values without writing anything.
 */
#include "settings/setup_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLatin1Char>
#include <QPoint>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/settings/archive_mode.h"
#include "main_window/main_window.h"
#include "platform/focus_order.h"
#include "platform/path_display.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"

using DeclareGlobalVariableMod::Flag;

namespace {
// Option1 to Option4, in order.
constexpr ArchiveMode kModes[] = {ArchiveMode::Move, ArchiveMode::Delete, ArchiveMode::Copy,
                                  ArchiveMode::DoNothing};

// How each check box stores, shows and sets its option, and when it plays the click cue.
struct CheckRow {
  QCheckBox* Form5::*box;
  SettingsFile::Key key;
  int16_t DeclareGlobalVariableMod::SessionStateRecord::*flag;  // nullptr: the box is the switch
  QLabel* Form1::*label;
  // True: the cue plays before the change. False: the main window repaints first and the cue plays
  // after.
  bool clickFirst;
};

// Check1 and Check2 have no session flag, so only the box and the settings file hold their state.
const CheckRow kCheckRows[] = {
    {&Form5::Check1, SettingsFile::LocalInstall, nullptr, &Form1::Label15, true},
    {&Form5::Check2, SettingsFile::NetworkInstall, nullptr, &Form1::Label16, true},
    {&Form5::Check3, SettingsFile::EnableSounds, &DeclareGlobalVariableMod::SessionStateRecord::SoundsEnabled,
     &Form1::Label18, false},
    {&Form5::Check4, SettingsFile::ViewText, &DeclareGlobalVariableMod::SessionStateRecord::ViewText,
     &Form1::Label22, false},
    {&Form5::Check5, SettingsFile::InstallUmods, &DeclareGlobalVariableMod::SessionStateRecord::InstallUmods,
     &Form1::Label23, false},
};

// The options added to the five of old: each box stores its option, and only the run reads it.
struct SwitchRow {
  QCheckBox* Form5::*box;
  const char* caption;
  SettingsFile::Key key;
  const char* tip;
  const char* caution = nullptr;  // asked before it is turned on: it edits the game's own files
};

// Only the third row has a caution text; its two lines split at the newline into the caution
// window's lines.
const SwitchRow kSwitchRows[] = {
    {&Form5::Check6, "Allow package version change", SettingsFile::AllowPackageVersionChange,
     "Let an archive replace a game package by another version of it. Players and servers holding the "
     "old version can then no longer play together."},
    {&Form5::Check7, "Skip pauses between archives", SettingsFile::SkipPauses,
     "Install without the half-second pauses after each archive, pass and readme. Every text, sound and "
     "log line still comes, in the same order."},
    {&Form5::Check8, "Write ServerPackages lines", SettingsFile::WriteServerPackages,
     "Write the ServerPackages= lines that a network folder's clients need for the code packages a run "
     "installs there into the ini its game reads.",
     "Each run then writes the ServerPackages= lines that the code packages it installs into a network "
     "folder need into the ini the game reads there; a new version replaces its older line in place.\n"
     "The old ini is kept in the run's backup (Undo puts it back), and uninstalling the add-on takes its "
     "line out again."},
};

// The program options' rows: the five of old, then one per switch, at the spacing the boxes allow,
// below the frame's caption and inside the frame as it was drawn: the window keeps the main
// window's size.
constexpr int kCheckRowCount = 5 + static_cast<int>(std::size(kSwitchRows));
constexpr int kFrameHeight = 2280;
constexpr int kCheckTop = 300;
// With 5 + 3 = 8 rows, the step is (2280 - 300 - 60) / 8 = 240 twips. The rows start at 300, 540,
// … 1980, and the last one ends at 2220, 60 twips above the frame's bottom.
constexpr int kCheckStep = (kFrameHeight - kCheckTop - 60) / kCheckRowCount;
constexpr int kCheckHeight = kCheckStep;
// The folder settings' frame and the two lines below it follow the option frames, closer than before.
constexpr int kFoldersTop = 2340 + kFrameHeight + 60;
constexpr int kFoldersHeight = 1380;
constexpr int kFirstLineTop = kFoldersTop + kFoldersHeight + 60;

}  // namespace

Form5::Form5() {
  setWindowTitle(QStringLiteral("Select Setup Folder Information and Program Options"));
  resize(twips(7905), twips(6855));
  WindowPlacement::withoutMaximize(*this);
  useLayoutFont(this);

  Command13 = twipsButton(this, "STEP 1  -- Select Source Folder       ", 120, 120, 4200, 450);
  Command10 = twipsButton(this, "STEP 2 -- Select Destination Folder  ", 120, 660, 4200, 450);
  Command2 = twipsButton(this, "STEP 3 -- Select Archive Folder        ", 120, 1200, 4200, 450);
  Command1 = twipsButton(this, "STEP 4 -- Exit Setup and  Press Extract  Files               ", 120, 1740,
                         4200, 450);
  Command3 = twipsButton(this, "Exit Setup", 6480, 120, 1260, 450);

  // The frames are taller than for the five options of old: a row for each switch.
  Frame1 = new QGroupBox(QStringLiteral("Archive Options"), this);
  placeTwips(Frame1, 120, 2340, 3720, kFrameHeight);
  auto* group = new QButtonGroup(this);
  // Button ids and lambda positions both follow kModes' order, so position i always means
  // kModes[i].
  QRadioButton** options[] = {&Option1, &Option2, &Option3, &Option4};
  const char* optionCaptions[] = {"Move Files After Extraction", "Delete Files after Extraction",
                                  "Copy Files after Extraction", "Do nothing after Extraction"};
  for (int i = 0; i < 4; ++i) {
    *options[i] = new QRadioButton(QString::fromUtf8(optionCaptions[i]), Frame1);
    placeTwips(*options[i], 120, 300 + i * 345, 3480, 300);
    group->addButton(*options[i], i);
    connect(*options[i], &QRadioButton::clicked, this, [this, i] { optionClicked(i); });
  }

  Frame2 = new QGroupBox(QStringLiteral("Program Options"), this);
  placeTwips(Frame2, 3960, 2340, 3780, kFrameHeight);
  QCheckBox** checks[] = {&Check1, &Check2, &Check3, &Check4, &Check5};
  const char* checkCaptions[] = {"Extract to local Folders", "Extract to Network Folders", "Enable Sounds",
                                 "View Text File", "Install Umods"};
  for (int i = 0; i < 5; ++i) {
    *checks[i] = new QCheckBox(QString::fromUtf8(checkCaptions[i]), Frame2);
    placeTwips(*checks[i], 120, kCheckTop + i * kCheckStep, 3540, kCheckHeight);
    QCheckBox* box = *checks[i];
    connect(box, &QCheckBox::clicked, this, [this, box] { checkClicked(box); });
  }
  // Check6 to Check8 are not set here; showSwitches gives them their stored state.
  Check1->setChecked(true);  // the design's default, until start-up sets the stored value
  // The switches take the rows after the five check boxes, at positions 5, 6 and 7.
  for (size_t i = 0; i < std::size(kSwitchRows); ++i) {
    const SwitchRow& row = kSwitchRows[i];
    QCheckBox* box = new QCheckBox(QString::fromUtf8(row.caption), Frame2);
    // The member pointer stores the new box in Check6, Check7 or Check8.
    this->*row.box = box;
    placeTwips(box, 120, kCheckTop + (5 + static_cast<int>(i)) * kCheckStep, 3540, kCheckHeight);
    box->setToolTip(QString::fromUtf8(row.tip));
    connect(box, &QCheckBox::clicked, this, [this, box] { switchClicked(box); });
  }

  Frame3 = new QGroupBox(QStringLiteral("Current Folder Settings"), this);
  placeTwips(Frame3, 120, kFoldersTop, 7620, kFoldersHeight);
  twipsLabel(Frame3, "Source Folder =", 120, 300, 1800, 285);
  twipsLabel(Frame3, "Destination Folder =", 120, 645, 1800, 285);
  twipsLabel(Frame3, "Archive Folder =", 120, 990, 1800, 285);
  // These are the labels that the folder traits' setupLabel and the game offer write into.
  PathLabel** folders[] = {&Label2, &Label3, &Label5};
  for (int i = 0; i < 3; ++i) {
    *folders[i] = new PathLabel(Frame3);
    (*folders[i])->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeTwips(*folders[i], 1980, 300 + i * 345, 5520, 285);
  }
  Label6 = twipsLabel(this, "Vorlund installs Unreal Tournament add-ons from zip archives.", 120,
                      kFirstLineTop, 7620, 285);
  Label7 = twipsLabel(this, "Questions and reports: see the README that comes with Vorlund.", 120,
                      kFirstLineTop + 330, 7620, 285);
  // Beside the STEP buttons, where nothing else is.
  settingsFileLabel = twipsLabel(this, "", 4440, 660, 3300, 1560);
  settingsFileLabel->setWordWrap(true);
  settingsFileLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  settingsFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  connect(Command13, &QPushButton::clicked, this, &Form5::openSourceWindow);
  connect(Command10, &QPushButton::clicked, this, &Form5::openDestinationWindow);
  connect(Command2, &QPushButton::clicked, this, &Form5::openArchiveWindow);
  // STEP 4 and Exit Setup do the same thing.
  connect(Command1, &QPushButton::clicked, this, &Form5::exitSetup);
  connect(Command3, &QPushButton::clicked, this, &Form5::exitSetup);
  orderFocusByPosition(*this);
}

void Form5::Form_Load() { WindowPlacement::placeFrameAt(*this, WindowPlacement::frameTopLeft(win<Form1>())); }

// Escape leaves the setup window as its exit button does.
void Form5::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    exitSetup();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Form5::showSettingsFile(const QString& file, const QString& why) {
  // A long path breaks after its slashes rather than running off the window.
  QString breakable = file;
  // A zero-width space after each slash gives word wrap a place to break. The tooltip keeps the
  // plain path, followed by the reason.
  breakable.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
  settingsFileLabel->setText(QStringLiteral("Settings file: ") + breakable);
  settingsFileLabel->setToolTip(file + QStringLiteral("\n") + why);
}

void Form5::showArchiveMode(const QString& mode) {
  QRadioButton* options[] = {Option1, Option2, Option3, Option4};
  auto* group = Option1->group();
  // Exclusivity is turned off so that every button can end up unchecked when the text matches none
  // of the four modes; in an exclusive group a checked radio button cannot be cleared. setChecked
  // emits no clicked, so nothing is written.
  group->setExclusive(false);
  const ArchiveMode parsed = parseArchiveMode(mode);
  for (int i = 0; i < 4; ++i) options[i]->setChecked(parsed == kModes[i]);
  group->setExclusive(true);
}

void Form5::optionClicked(int position) {
  // What is stored and shown is archiveModeText's spelling, not the button's caption.
  const QString mode = archiveModeText(kModes[position]);
  modPlaySound::PlayClick();
  SessionSettings::write(SettingsFile::ArchiveOptionWrite, mode);
  win<Form1>().Label14->setText(mode);
  SessionState.ArchiveMode = mode;
}

void Form5::checkClicked(QCheckBox* box) {
  for (const CheckRow& row : kCheckRows) {
    // A box not in the table changes nothing.
    if (this->*row.box != box) continue;
    const bool on = box->isChecked();
    Form1& main = win<Form1>();
    if (row.clickFirst) modPlaySound::PlayClick();
    // Flag stores -1 for on, the exact value that the sound cues compare to.
    if (row.flag) SessionState.*row.flag = Flag(on);
    SessionSettings::write(row.key, on);
    (main.*row.label)->setText(Form1::enabledText(on));
    // For Check3 the flag changes before this click, so turning sounds on plays it and turning
    // them off stays silent.
    if (!row.clickFirst) {
      main.repaintNow();
      modPlaySound::PlayClick();
    }
    return;
  }
}

void Form5::switchClicked(QCheckBox* box) {
  modPlaySound::PlayClick();
  for (const SwitchRow& row : kSwitchRows) {
    if (this->*row.box != box) continue;
    // Unchecking a box, or checking one without a caution, writes its state at once.
    if (!row.caution || !box->isChecked()) {
      SessionSettings::write(row.key, box->isChecked());
      continue;
    }
    // Off until the user answers: Continue turns it on.
    box->setChecked(false);
    // The one caution window is reused, and ask replaces any Continue action still pending.
    form8& caution = win<form8>();
    caution.ask(QStringLiteral("CAUTION Game Files Will Be Edited"), QString::fromUtf8(row.caption),
                QString::fromUtf8(row.caution).split(QLatin1Char('\n')), [box, key = row.key] {
                  box->setChecked(true);
                  SessionSettings::write(key, true);
                });
    caution.centreOverMainWindow();
    caution.show();
  }
}

void Form5::showSwitches() {
  // setChecked emits no clicked, so loading the stored values writes nothing back.
  for (const SwitchRow& row : kSwitchRows) (this->*row.box)->setChecked(SessionSettings::isOn(row.key));
}

void Form5::openSourceWindow() { FolderWindows::openSourceWindow(); }
void Form5::openDestinationWindow() { FolderWindows::openDestinationWindow(); }
void Form5::openArchiveWindow() { FolderWindows::openArchiveWindow(); }

void Form5::exitSetup() {
  modPlaySound::PlayClick();
  // The folder windows are hidden too, so none of them is left open once the main window returns.
  FolderWindows::hideAll();
  hide();
  // Shown again where the user left it: a window mapped anew without a position of its own is
  // placed by the window manager (openbox centres it).
  Form1& main = win<Form1>();
  WindowPlacement::showAt(main, WindowPlacement::frameTopLeft(main));
}

void Form5::closeEvent(QCloseEvent* event) {
  event->accept();
  // Closing the setup window's frame closes the main window too, when that is loaded.
  if (isLoaded<Form1>()) win<Form1>().close();
}
