/*
 * Builds three folder windows (source, archive and destination) from one FolderWindow class, each
 * with its own traits table, and opens them from the setup window. The user chooses a folder with
 * the drive list, the folder list or the text box. Assign Folder then writes it to the session
 * record field, the setup window's label and the settings key that the traits name, in that order.
 * Form4 adds a network folder list, an ssh address box and a redirect folder, all kept in the
 * settings file. Opening one folder window hides the other two, the setup window and the main
 * window; leaving it shows the setup window where the main window stood.
 */
#include "settings/folder_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QString>
#include <QStringList>

#include "engine/install/redirect_copies.h"
#include "engine/numbered_error.h"
#include "engine/remote/ssh_address.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/focus_order.h"
#include "platform/path_display.h"
#include "platform/roomy_rows.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "session/session_settings.h"
#include "session/sound_cues.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::SessionStateRecord;

namespace {
// The source window assigns the folder list's path, points the main window's file list at it, and
// goes back to setup after assigning; its exit click plays before the windows switch.
const FolderWindowTraits kSourceTraits{
    "Select Source Folder Containing Zip Files",
    "Select  Folder That contains your zipped map files ",
    "Step 1-- Select Drive",
    "Step 2 -- Double Click on folder to select it then press Assign folder button to finish",
    "Step 3 -- Press Assign folder button to finish",
    "Exit Source Setup",
    false,
    &SessionStateRecord::SourceFolder,
    SettingsFile::SourceFolder,
    &Form5::Label2,
    true,
    true,
    false,
};

// Steps 2 and 3 share one label here, and the fifth label heads the network folder list. The
// destination window stays open after Assign Folder and leaves the main window's file list alone.
const FolderWindowTraits kDestinationTraits{
    "Select  folder where Unreal Tournament is installed",
    "Selected Folder that Unreal Tournament is installed in",
    "Step 1 -- Select Drive",
    "Step 2  -- Double Click on folder to select it                       Step 3 -- Press Assign folder "
    "button to "
    "finish",
    "Network Drive List",
    "Exit Destination Setup",
    false,
    &SessionStateRecord::DestinationFolder,
    SettingsFile::LocalGameFolder,
    &Form5::Label3,
    false,
    false,
    false,
};

// The archive window assigns the text box's text rather than the list's path, so a folder typed
// but not yet reached by the list is what gets stored; its exit click plays after the setup window
// shows.
const FolderWindowTraits kArchiveTraits{
    "Select Archive Folder ",
    "Selected Archive folder that Files Will be moved to after extraction",
    "Step 11 --Select Drive",
    "Step 2 --Double Click on folder to select it the press Assign folder button to finish",
    "Step 3 -- Press Assign folder button to finish",
    "Exit Archive Setup",
    true,
    &SessionStateRecord::ArchiveFolder,
    SettingsFile::ArchivePath,
    &Form5::Label5,
    false,
    true,
    true,
};

// Before a folder was ever chosen, a folder window opens on the user's home folder.
QString startFolder(const QString& folder) { return folder.isEmpty() ? QDir::homePath() : folder; }

// Every label made here wraps, and is 285 twips tall unless another height is given.
QLabel* label(QWidget* parent, const char* caption, int left, int top, int width, int height = 285) {
  QLabel* l = twipsLabel(parent, caption, left, top, width, height);
  l->setWordWrap(true);
  return l;
}

}  // namespace

FolderWindow::FolderWindow(const FolderWindowTraits& traits) : traits_(traits) {
  setWindowTitle(QString::fromUtf8(traits.caption));
  resize(twips(7905), twips(6855));
  WindowPlacement::withoutMaximize(*this);
  useLayoutFont(this);

  Label1 = label(this, traits.heading, 120, 120, 5400, 420);
  Command2 = twipsButton(this, traits.exitCaption, 5640, 120, 2160, 450);
  Label2 = label(this, traits.driveStep, 120, 660, 3600);
  Drive1 = new DriveListBox(this);
  placeTwips(Drive1, 120, 960, 3600, 330);
  Label3 = label(this, traits.folderStep, 120, 1440, 3600, 600);
  Dir1 = new FolderListBox(this);
  placeTwips(Dir1, 120, 2100, 3600, 3000);
  label(this, "Current Folder =", 120, 5280, 1500);
  Text1 = new PathEdit(this);
  placeTwips(Text1, 1680, 5280, 6060, 300);
  Label5 = label(this, traits.label5, 3960, 660, 3780, 420);
  Command1 = twipsButton(this, "Assign Folder", 120, 5880, 2160, 450);

  // Dir1 reports each new path into Text1, and Text1's textChanged moves Dir1 only when the
  // cleaned text differs from the list's path, so the two do not keep feeding each other.
  connect(Drive1, &QComboBox::activated, this, &FolderWindow::driveChanged);
  connect(Dir1, &FolderListBox::pathChanged, Text1, &QLineEdit::setText);
  connect(Text1, &QLineEdit::textChanged, this, &FolderWindow::textChanged);
  connect(Text1, &QLineEdit::returnPressed, this, &FolderWindow::acceptTypedFolder);
  connect(Command1, &QPushButton::clicked, this, &FolderWindow::assignFolder);
  connect(Command2, &QPushButton::clicked, this, &FolderWindow::exitWindow);
  // Run after every widget exists, so the tab order covers them all by position.
  orderFocusByPosition(*this);
}

// Not virtual: Form4 declares its own Form_Load, which hides this one, so the static type of the
// caller decides which one runs.
void FolderWindow::Form_Load() { placeOnMainWindow(); }

void FolderWindow::placeOnMainWindow() {
  WindowPlacement::placeFrameAt(*this, WindowPlacement::frameTopLeft(win<Form1>()));
}

// Escape leaves the window as its exit button does.
void FolderWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    exitWindow();
    return;
  }
  QWidget::keyPressEvent(event);
}

// If setPath throws, the exception skips the next line and the text box keeps its old text.
void FolderWindow::moveTo(const QString& folder) {
  Dir1->setPath(folder);
  Text1->setText(folder);
}

// Only DeviceUnavailable is reported; any other NumberedError is dropped. In both cases the list
// and the text stay where they were, because setPath failed before the text was set.
void FolderWindow::driveChanged() {
  try {
    const QString drive = Drive1->drive();
    Dir1->setPath(drive);
    Text1->setText(drive);
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::DeviceUnavailable)
      showMessage(QStringLiteral("Drive is Invalid or Not available "));
  }
}

void FolderWindow::textChanged(const QString& text) {
  // Empty text changes nothing. So does text that cleans to the list's own path, as it does when
  // moveTo or the list's pathChanged has just set it.
  if (text.isEmpty() || QDir::cleanPath(text) == Dir1->path()) return;
  try {
    Dir1->setPath(text);
  } catch (const NumberedError& error) {
    // While the text names no folder the list stays where it is.
    if (error.number() == ErrorNumber::DeviceUnavailable)
      showMessage(QStringLiteral("Drive is Invalid or Not available "));
  }
}

void FolderWindow::acceptTypedFolder() {
  const QString typed = Text1->text();
  // The folder is checked to exist before the list moves. The list then gets the cleaned form, so
  // /home/ and /home end up on the same path. Empty text gives a message that begins with its own
  // blank.
  if (typed.isEmpty() || !QFileInfo(typed).isDir()) {
    showMessage(typed + QStringLiteral(" is no folder"));
    return;
  }
  try {
    Dir1->setPath(QDir::cleanPath(typed));
  } catch (const NumberedError&) {
    showMessage(typed + QStringLiteral(" is no folder"));
    return;
  }
  // Assigns exactly as the button would, with its cue, its writes and, where the traits ask, the
  // return to setup.
  assignFolder();
}

void FolderWindow::assignFolder() {
  modPlaySound::PlayAssign();
  // For the archive window the stored value is the raw text, which is not cleaned the way the
  // list's path is.
  const QString folder = traits_.assignsTypedText ? Text1->text() : Dir1->path();
  // field is a member pointer into SessionStateRecord, so this one line stores SourceFolder,
  // ArchiveFolder or DestinationFolder.
  SessionState.*traits_.field = folder;
  (win<Form5>().*traits_.setupLabel)->setText(folder);
  SessionSettings::write(traits_.key, folder);
  // A failure here is only shown. The session record, the setup label and the settings file
  // already hold the new folder.
  if (traits_.pointsFileList) {
    try {
      win<Form1>().File1->setPath(folder);
    } catch (const NumberedError& error) {
      showMessage(unexpectedErrorText(error.number()));
    }
  }
  // Only windows whose traits ask for it go back to setup here; the destination window stays open.
  if (traits_.hidesAfterAssign) returnToSetup();
}

void FolderWindow::exitWindow() {
  // clickCueLastOnExit only moves the click before or after the switch of windows; both orders
  // play it once.
  if (!traits_.clickCueLastOnExit) modPlaySound::PlayClick();
  returnToSetup();
  if (traits_.clickCueLastOnExit) modPlaySound::PlayClick();
}

void FolderWindow::returnToSetup() {
  hide();
  // The setup window appears at the main window's frame top-left, the same spot showOnly uses for
  // every folder window.
  WindowPlacement::showAt(win<Form5>(), WindowPlacement::frameTopLeft(win<Form1>()));
}

void FolderWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // Closing a folder window's frame closes the main window too, when that is loaded, instead of
  // returning to setup.
  if (isLoaded<Form1>()) win<Form1>().close();
}

Form2::Form2() : FolderWindow(kSourceTraits) {}

Form7::Form7() : FolderWindow(kArchiveTraits) {}

// The extra widgets fill the right column below Label5 and the strip between the text box and
// Assign Folder.
Form4::Form4() : FolderWindow(kDestinationTraits) {
  List1 = new QListWidget(this);
  giveRowsRoom(List1);
  placeTwips(List1, 3960, 1140, 3780, 2250);
  serverAddress = new QLineEdit(this);
  serverAddress->setPlaceholderText(QStringLiteral("or a server: ssh://user@host/path/to/game"));
  serverAddress->setToolTip(QStringLiteral(
      "A game folder on a server you reach with ssh, such as ssh://admin@ut1.lan/srv/ut. Add Network Folder "
      "adds it; the login must work without a password."));
  placeTwips(serverAddress, 3960, 3450, 3780, 420);
  Command3 = twipsButton(this, "Add Network Folder", 3960, 3960, 3780, 450);
  Command4 = twipsButton(this, "Remove Network Folder", 3960, 4500, 3780, 450);
  Label4 = new PathLabel(this);
  placeTwips(Label4, 3960, 4980, 3780, 285);
  Command5 = twipsButton(this, "", 3960, 5880, 3780, 450);
  // Below the text box, what is assigned now.
  gameFolderLabel = new PathLabel(this);
  placeTwips(gameFolderLabel, 120, 5600, 3720, 270);
  // Both labels are filled from the settings file when the window is built. Each opening reloads
  // the redirect label, and each assignment reloads the game folder label.
  LoadRedirectFolder();
  showGameFolder();
  connect(Command3, &QPushButton::clicked, this, &Form4::addNetworkFolder);
  connect(Command4, &QPushButton::clicked, this, &Form4::removeNetworkFolder);
  connect(Command5, &QPushButton::clicked, this, &Form4::assignOrRemoveRedirect);
  orderFocusByPosition(*this);
}

void Form4::LoadRedirectFolder() { showRedirect(SessionSettings::read(SettingsFile::RedirectFolder)); }

void Form4::showRedirect(const QString& folder) {
  // Empty means no redirect: the label is blank and the button offers to assign. Otherwise the
  // label names the folder and the button offers removal.
  Label4->setText(folder.isEmpty() ? QString() : QStringLiteral("Redirect: ") + folder);
  Command5->setText(folder.isEmpty() ? QStringLiteral("Assign Redirect Folder")
                                     : QStringLiteral("Remove Redirect Folder"));
}

// With no redirect folder, the folder of the text box becomes it; with one, it is removed.
void Form4::assignOrRemoveRedirect() {
  modPlaySound::PlayClick();
  QString folder;
  // The stored value, not the label, decides which way the button acts. With a redirect stored,
  // folder stays empty, and the write below clears the key.
  if (SessionSettings::read(SettingsFile::RedirectFolder).isEmpty()) {
    folder = Text1->text();
    if (!QFileInfo(folder).isDir()) {
      showMessage(folder + QStringLiteral(" is not a folder: choose the redirect folder in the folder list"));
      return;
    }
    // The local game folder comes first, then the network folders. whyNotARedirect gives empty
    // text when the folder may be used, or else the reason, which is shown as it stands.
    const QStringList gameFolders = QStringList{SessionSettings::read(SettingsFile::LocalGameFolder)} +
                                    SessionSettings::readNetworkFolders();
    if (const QString why = RedirectCopies::whyNotARedirect(folder, gameFolders); !why.isEmpty()) {
      showMessage(why);
      return;
    }
    // Only an assignment plays the assign cue; a removal plays just the click.
    modPlaySound::PlayAssign();
  }
  SessionSettings::write(SettingsFile::RedirectFolder, folder);
  showRedirect(folder);
}

void Form4::assignFolder() {
  FolderWindow::assignFolder();
  // The base call has already written LocalGameFolder through the traits key, so the label reads
  // back the new folder.
  showGameFolder();
}

void Form4::showGameFolder() {
  const QString folder = SessionSettings::read(SettingsFile::LocalGameFolder);
  gameFolderLabel->setText(folder.isEmpty() ? QStringLiteral("Game folder: none assigned yet")
                                            : QStringLiteral("Game folder: ") + folder);
}

void Form4::Form_Load() {
  placeOnMainWindow();
  showGameFolder();
  // An empty destination (nothing chosen yet) is not reported as missing: the list starts at home.
  if (SessionState.DestinationFolder.isEmpty()) {
    // Opens at the home folder without touching the session record or the setup label.
    moveTo(startFolder(QString()));
    return;
  }
  try {
    moveTo(SessionState.DestinationFolder);
  } catch (const NumberedError& error) {
    // Errors other than PathNotFound leave the destination in place, with no message.
    if (error.number() != ErrorNumber::PathNotFound) return;
    showMessage(SessionState.DestinationFolder +
                QStringLiteral(" not found use Setup to Select Destination folder "));
    // Only the session record and the setup label forget the folder; the settings file keeps it
    // until another is assigned.
    SessionState.DestinationFolder.clear();
    win<Form5>().Label3->clear();
  }
}

// Appends rather than replaces, so openDestinationWindow clears the list first. With stored
// folders, the first row becomes current.
void Form4::LoadNetworkFolders() {
  const QStringList folders = SessionSettings::readNetworkFolders();
  if (folders.isEmpty()) return;
  List1->addItems(folders);
  List1->setCurrentRow(0);
}

void Form4::SaveNetworkFolders() {
  QStringList folders;
  // The rows, top to bottom, replace the stored list, so the window's order becomes the stored
  // order.
  for (int i = 0; i < List1->count(); ++i) folders.append(List1->item(i)->text());
  SessionSettings::writeNetworkFolders(folders);
}

QString Form4::BrowseNetworkFolder() {
  // The desktop's network mounts when there are any, else the usual mount folder.
  QString root = QStringLiteral("/");
  // For example, with XDG_RUNTIME_DIR set to /run/user/1000 and a /run/user/1000/gvfs folder
  // present, browsing starts there. Without it, browsing starts at /mnt if that is a folder, and
  // otherwise at /.
  const QString gvfs = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/gvfs");
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QFileInfo(gvfs).isDir())
    root = gvfs;
  else if (QFileInfo(QStringLiteral("/mnt")).isDir())
    root = QStringLiteral("/mnt");
  return desktop().browseFolder(QStringLiteral("Select a network computer or share."), root);
}

void Form4::addNetworkFolder() {
  modPlaySound::PlayClick();
  // An address typed in is added as it is once it is one that can be used safely.
  if (const QString typed = serverAddress->text().trimmed(); !typed.isEmpty()) {
    QString why;
    if (!SshAddress::parse(typed, &why)) {
      showMessage(why);
      return;
    }
    List1->addItem(typed);
    serverAddress->clear();
    modPlaySound::PlayAssign();
    return;
  }
  const QString folder = BrowseNetworkFolder();
  // A cancelled or empty choice names no folder: adding it would end the stored list there.
  if (folder.isEmpty()) return;
  List1->addItem(folder);
  modPlaySound::PlayAssign();
  repaint();
}

void Form4::removeNetworkFolder() {
  modPlaySound::PlayClick();
  const int selected = List1->currentRow();
  // Nothing happens unless a row is current and also selected.
  if (selected < 0 || !List1->currentItem()->isSelected()) return;
  delete List1->takeItem(selected);
  // Removing the last row shows a message and returns before saving, so the settings file keeps
  // that folder until exitWindow saves the empty list.
  if (List1->count() == 0) {
    showMessage(QStringLiteral("No more files to delete !"));
    return;
  }
  List1->setCurrentRow(0);
  // After a removal the first row becomes current and the shortened list is saved at once.
  SaveNetworkFolders();
}

void Form4::exitWindow() {
  // Unlike the base exit, the click always plays first and the network list is saved before the
  // setup window returns.
  modPlaySound::PlayClick();
  SaveNetworkFolders();
  returnToSetup();
}

namespace FolderWindows {
namespace {
// Shows `shown`, hides the other folder windows, the setup window and the main window.
void showOnly(FolderWindow& shown) {
  // The position is read from the main window before it is hidden.
  WindowPlacement::showAt(shown, WindowPlacement::frameTopLeft(win<Form1>()));
  // Each of the three is fetched through win<>, and every one but shown is hidden.
  for (FolderWindow* w :
       {static_cast<FolderWindow*>(&win<Form2>()), static_cast<FolderWindow*>(&win<Form7>()),
        static_cast<FolderWindow*>(&win<Form4>())})
    if (w != &shown) w->hide();
  win<Form5>().hide();
  WindowPlacement::hideKeepingPlace(win<Form1>());
}

void openAt(FolderWindow& window, const QString& folder) {
  modPlaySound::PlayClick();
  showOnly(window);
  try {
    // An empty stored folder opens at home. A moveTo failure other than DeviceUnavailable is
    // dropped, and the window is left where it was.
    window.moveTo(startFolder(folder));
  } catch (const NumberedError& error) {
    if (error.number() == ErrorNumber::DeviceUnavailable)
      showMessage(QStringLiteral("Source folder is Invalid or Not Available"));
  }
}
}  // namespace

void openSourceWindow() { openAt(win<Form2>(), SessionState.SourceFolder); }

void openArchiveWindow() { openAt(win<Form7>(), SessionState.ArchiveFolder); }

// Unlike openAt, this does not move the folder list; Form4::Form_Load does that. On each opening
// the network list is emptied, repainted and rebuilt from the settings file.
void openDestinationWindow() {
  modPlaySound::PlayClick();
  Form4& destination = win<Form4>();
  showOnly(destination);
  destination.List1->clear();
  destination.List1->repaint();
  destination.LoadNetworkFolders();
  destination.LoadRedirectFolder();
}

// Each window is fetched through win<> before it is hidden.
void hideAll() {
  win<Form2>().hide();
  win<Form7>().hide();
  win<Form4>().hide();
}
}  // namespace FolderWindows
