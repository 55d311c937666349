/*
 * Drives the setup window and the source, destination and archive folder windows through clicks,
 * key events and direct calls, then checks each effect in three places. Those places are the
 * settings file (read back through stored), the session record and the labels of the main and
 * setup windows, and the desk's record of sounds, message boxes and browse titles. Windows are
 * reached through win<T>(). The folder tests run once for each FolderCase, and NetworkListTest
 * writes the settings file itself so its list is in place before the destination window opens.
 */
#include "settings/setup_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QByteArray>
#include <QChar>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>

#include "engine/settings/ini_tool.h"
#include "main_window/main_window.h"
#include "platform/path_display.h"
#include "platform/window_registry.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"
#include "support/read_only_folder.h"
#include "support/session_fixture.h"

namespace {

class SetupWindowTest : public SessionFixture {
 protected:
  QString stored(const char* section, const char* key) {
    return SessionState.Settings->GetEntry(QString::fromUtf8(section), QString::fromUtf8(key),
                                           QStringLiteral("<none>"));
  }
  // QAbstractButton::click toggles a check box and emits clicked as a user press would, so the
  // window's own handlers run.
  void click(QAbstractButton* button) { button->click(); }
};

TEST_F(SetupWindowTest, CheckBoxesStoreShowAndSetTheirOptionWithTheClickCueInTheirOrder) {
  // Each case pairs a setup check box with its settings key, the main-window label that echoes it
  // and an optional session flag; a null flag means that option has no session field to check.
  struct Case {
    QCheckBox* Form5::*box;
    const char* key;
    QLabel* Form1::*label;
    int16_t DeclareGlobalVariableMod::SessionStateRecord::*flag;
  };
  const Case cases[] = {
      {&Form5::Check1, "Local Install", &Form1::Label15, nullptr},
      {&Form5::Check2, "Network Install", &Form1::Label16, nullptr},
      {&Form5::Check4, "View Text", &Form1::Label22, &DeclareGlobalVariableMod::SessionStateRecord::ViewText},
      {&Form5::Check5, "Install Umods", &Form1::Label23,
       &DeclareGlobalVariableMod::SessionStateRecord::InstallUmods},
  };
  Form5& setup = win<Form5>();
  for (const Case& c : cases) {
    QCheckBox* box = setup.*c.box;
    // Unchecking first makes the first click turn the box on, whatever state an earlier test left.
    box->setChecked(false);
    click(box);
    EXPECT_EQ(stored("Program Settings", c.key), QStringLiteral("True")) << c.key;
    EXPECT_EQ((win<Form1>().*c.label)->text(), QStringLiteral("Enabled")) << c.key;
    if (c.flag) {
      // In the session record an option that is on reads -1 and one that is off reads 0, not 1 and
      // 0.
      EXPECT_EQ(SessionState.*c.flag, -1) << c.key;
    }
    click(box);
    EXPECT_EQ(stored("Program Settings", c.key), QStringLiteral("False")) << c.key;
    EXPECT_EQ((win<Form1>().*c.label)->text(), QStringLiteral("Disabled")) << c.key;
    if (c.flag) {
      EXPECT_EQ(SessionState.*c.flag, 0) << c.key;
    }
  }
}

// The setup window covers the main window exactly, and every check box lies whole inside its
// frame, below the frame's caption.
TEST_F(SetupWindowTest, HasTheMainWindowsSizeWithEveryBoxInsideItsFrame) {
  Form5& setup = win<Form5>();
  EXPECT_EQ(setup.size(), win<Form1>().size());
  for (QCheckBox* box : {setup.Check1, setup.Check2, setup.Check3, setup.Check4, setup.Check5, setup.Check6,
                         setup.Check7, setup.Check8}) {
    // The frame's contents rectangle excludes its border, so a box touching the border fails here.
    const QRect inside = setup.Frame2->contentsRect();
    EXPECT_TRUE(inside.contains(box->geometry())) << box->text().toStdString();
    // A box must start at least one font line below the frame's top so the caption above it stays
    // uncovered.
    EXPECT_GE(box->geometry().top(), setup.Frame2->fontMetrics().height()) << box->text().toStdString();
    // A box may be up to two pixels shorter than its size hint before this fails.
    EXPECT_GE(box->geometry().height(), box->sizeHint().height() - 2) << box->text().toStdString();
  }
}

TEST_F(SetupWindowTest, EnablingSoundsIsAnsweredByTheClickAndDisablingIsSilent) {
  Form5& setup = win<Form5>();
  click(setup.Check3);
  // Turning sounds on plays the click cue once; the unchanged list after the second click shows
  // turning them off plays nothing.
  EXPECT_EQ(desk->events, QStringList{"wave:LittleSelect.wav:1"});
  click(setup.Check3);
  EXPECT_EQ(desk->events, QStringList{"wave:LittleSelect.wav:1"});
  EXPECT_EQ(stored("Program Settings", "Enable Sounds"), QStringLiteral("False"));
}

TEST_F(SetupWindowTest, DeleteIsStoredAndTheNextExtractAsksFirst) {
  // Choosing Delete is echoed in three places: the Archive/Option key, the main window's label and
  // the session's archive mode.
  click(win<Form5>().Option2);
  EXPECT_EQ(stored("Archive", "Option"), QStringLiteral("Delete"));
  EXPECT_EQ(win<Form1>().Label14->text(), QStringLiteral("Delete"));
  EXPECT_EQ(SessionState.ArchiveMode, QStringLiteral("Delete"));
  win<Form1>().ExtractFilesClick();
  // With Delete chosen, extracting opens the caution window first instead of extracting at once.
  EXPECT_TRUE(win<form8>().isVisible());
}

TEST_F(SetupWindowTest, StepFourOnlyReturnsToTheMainWindow) {
  // An archive waiting in the source folder shows that Command1 does not extract: the game folder
  // stays empty.
  addArchive(QStringLiteral("a.zip"), {entry("DM-A.unr")});
  Form5& setup = win<Form5>();
  setup.show();
  win<Form1>().hide();
  click(setup.Command1);
  EXPECT_FALSE(setup.isVisible());
  EXPECT_TRUE(win<Form1>().isVisible());
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

// The three folder windows: what "Assign Folder" and the exit button store and show.
struct FolderCase {
  const char* label;
  void (*open)();
  FolderWindow& (*window)();
  QString DeclareGlobalVariableMod::SessionStateRecord::*field;
  PathLabel* Form5::*setupLabel;
  const char* section;
  bool staysOpen;
};

// Lets gtest print a case as its label in failure output instead of as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

// Only the destination window stays open after Assign; the source and archive windows close back
// to setup.
const FolderCase kFolderCases[] = {
    {"source", FolderWindows::openSourceWindow, []() -> FolderWindow& { return win<Form2>(); },
     &DeclareGlobalVariableMod::SessionStateRecord::SourceFolder, &Form5::Label2, "Zip Folder", false},
    {"destination", FolderWindows::openDestinationWindow, []() -> FolderWindow& { return win<Form4>(); },
     &DeclareGlobalVariableMod::SessionStateRecord::DestinationFolder, &Form5::Label3, "local UT Folder",
     true},
    {"archive", FolderWindows::openArchiveWindow, []() -> FolderWindow& { return win<Form7>(); },
     &DeclareGlobalVariableMod::SessionStateRecord::ArchiveFolder, &Form5::Label5, "Archive", false},
};

class FolderWindowTest : public SetupWindowTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderWindowTest, AssignStoresTheFolderAndExitDropsAnUnassignedChoice) {
  const FolderCase& c = GetParam();
  // A folder holding a subfolder and a zip, so both the folder list and the file list have
  // something to show.
  const QString chosen = path(QStringLiteral("chosen"));
  ASSERT_TRUE(QDir().mkpath(chosen + QStringLiteral("/inner")));
  writeFile(chosen + QStringLiteral("/x.zip"), "x");
  // Kept so the test can show that leaving without assigning leaves the session field as it was.
  const QString before = SessionState.*c.field;

  c.open();
  FolderWindow& window = c.window();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(win<Form5>().isVisible());
  EXPECT_FALSE(win<Form1>().isVisible());

  window.Text1->setText(chosen);  // typing a folder moves the folder list there
  EXPECT_EQ(window.Dir1->path(), chosen);
  window.Command2->click();  // leave without assigning
  EXPECT_EQ(SessionState.*c.field, before);
  // Leaving also writes nothing under the case's section.
  EXPECT_EQ(stored(c.section, "path"), QStringLiteral("<none>"));
  EXPECT_TRUE(win<Form5>().isVisible());

  c.open();
  window.Text1->setText(chosen);
  // Sounds are switched on and the record emptied so that the first event recorded belongs to the
  // assign click.
  SessionState.SoundsEnabled = -1;
  desk->events.clear();
  window.Command1->click();
  EXPECT_EQ(desk->events.value(0), QStringLiteral("wave:WeaponPickup.wav:0"));  // the assign cue comes first
  EXPECT_EQ(SessionState.*c.field, chosen);
  EXPECT_EQ((win<Form5>().*c.setupLabel)->text(), chosen);
  EXPECT_EQ(stored(c.section, "path"), chosen);
  EXPECT_EQ(window.isVisible(), c.staysOpen);
}

// Escape leaves a folder window as its exit button does; Enter on the folder list opens the folder;
// before any folder was chosen, the window opens on the home folder.
TEST_P(FolderWindowTest, KeyboardAndFirstStart) {
  const FolderCase& c = GetParam();
  // An empty field stands for a first start; HOME is pointed at a temporary folder only while the
  // window opens, then put back.
  SessionState.*c.field = QString();
  const QString home = path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Addons")));
  const QByteArray previousHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home));
  c.open();
  qputenv("HOME", previousHome);
  FolderWindow& window = c.window();
  EXPECT_EQ(window.Dir1->path(), home);
  EXPECT_EQ(window.Text1->text(), home);

  // Selects the Addons row so that Return on the folder list descends into it.
  window.Dir1->setCurrentRow(
      window.Dir1->row(window.Dir1->findItems(QStringLiteral("Addons"), Qt::MatchExactly).value(0)));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(window.Dir1, &enter);
  EXPECT_EQ(window.Dir1->path(), home + QStringLiteral("/Addons"));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape is sent to the window itself, not to the folder list.
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(win<Form5>().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, FolderWindowTest, ::testing::ValuesIn(kFolderCases));

TEST_F(SetupWindowTest, EscapeLeavesTheSetupWindowForTheMainWindow) {
  Form5& setup = win<Form5>();
  setup.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&setup, &escape);
  EXPECT_FALSE(setup.isVisible());
  EXPECT_TRUE(win<Form1>().isVisible());
}

// A path too long for its control is shortened in the middle; the control still holds it whole
// (the program reads the folder back from it) and shows it whole as its tooltip.
TEST_F(SetupWindowTest, LongFolderPathsAreShortenedInTheMiddleAndHeldWhole) {
  // The path is 105 characters long, 60 of them the run of x's in the middle, far wider than
  // either control.
  const QString longPath = QStringLiteral("/srv/games/") + QString(60, QLatin1Char('x')) +
                           QStringLiteral("/UnrealTournament/Maps-Of-The-Week");
  const QString shortPath = QStringLiteral("/ut");
  PathLabel* label = win<Form5>().Label3;
  PathEdit* edit = win<Form2>().Text1;
  const auto shownBy = [&](const QString& folder) {
    label->setText(folder);
    edit->setText(folder);
    // Each control takes the same folder, so the two shown texts are compared under the same
    // input.
    return std::pair{label->shownText(), edit->shownText()};
  };
  const auto [labelShort, editShort] = shownBy(shortPath);
  EXPECT_EQ(labelShort, shortPath);
  EXPECT_EQ(editShort, shortPath);
  const auto [labelLong, editLong] = shownBy(longPath);
  for (const QString& shown : {labelLong, editLong}) {
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/srv/"))) << shown.toStdString();
    // U+2026 is the horizontal ellipsis marking where the middle was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Week"))) << shown.toStdString();
  }
  EXPECT_EQ(label->text(), longPath);
  EXPECT_EQ(edit->text(), longPath);
  EXPECT_EQ(edit->toolTip(), longPath);
  // The label is sent a tooltip event before its tooltip is read; the edit's tooltip is read
  // without one.
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
  QCoreApplication::sendEvent(label, &tip);
  EXPECT_EQ(label->toolTip(), longPath);
}

TEST_F(SetupWindowTest, TheSourceWindowPointsTheFileListAtTheNewFolder) {
  const QString chosen = path(QStringLiteral("chosen"));
  ASSERT_TRUE(QDir().mkpath(chosen));
  writeFile(chosen + QStringLiteral("/new.zip"), "x");
  FolderWindows::openSourceWindow();
  win<Form2>().Text1->setText(chosen);
  win<Form2>().Command1->click();
  // Assigning a source folder also moves the main window's file list, whose first entry is then
  // the new zip.
  EXPECT_EQ(win<Form1>().File1->path(), chosen);
  EXPECT_EQ(win<Form1>().File1->entry(0), QStringLiteral("new.zip"));
}

TEST_F(SetupWindowTest, ADriveThatIsGoneIsReportedAndTheFolderListStays) {
  const QString mount = path(QStringLiteral("usb-stick"));
  ASSERT_TRUE(QDir().mkpath(mount));
  // A one-megabyte small disk mounted at the folder; where it cannot be made, the test is skipped
  // with its reason.
  auto disk = std::make_unique<SmallDisk>(mount, 1024 * 1024);
  if (!disk->active()) GTEST_SKIP() << disk->why().toStdString();
  FolderWindows::openSourceWindow();
  Form2& window = win<Form2>();
  // Reloading the drive list picks up the new mount so findText can locate it.
  window.Drive1->reload();
  const int at = window.Drive1->findText(mount);
  ASSERT_GE(at, 0);
  window.Drive1->setCurrentIndex(at);
  window.driveChanged();
  EXPECT_EQ(window.Dir1->path(), mount);
  EXPECT_EQ(window.Text1->text(), mount);

  // The folder list is moved off the drive first, so after the drive goes there is a folder it can
  // stay on.
  window.moveTo(source());
  disk.reset();  // the stick is pulled out
  window.driveChanged();
  // Message texts are recorded verbatim, trailing space included.
  EXPECT_EQ(desk->boxes(), QStringList{"Drive is Invalid or Not available "});
  EXPECT_EQ(window.Dir1->path(), source());
}

TEST_F(SetupWindowTest, TheArchiveWindowStoresTypedTextThatNamesNoFolder) {
  FolderWindows::openArchiveWindow();
  // The folder is never created; the archive window stores the typed path as it is.
  const QString typed = path(QStringLiteral("not-yet-made"));
  win<Form7>().Text1->setText(typed);
  win<Form7>().Command1->click();
  EXPECT_EQ(SessionState.ArchiveFolder, typed);
  EXPECT_EQ(stored("Archive", "path"), typed);
}

TEST_F(SetupWindowTest, TheDestinationWindowReportsAStoredFolderThatIsGone) {
  SessionState.DestinationFolder = path(QStringLiteral("vanished"));
  win<Form5>().Label3->setText(SessionState.DestinationFolder);
  // The first call builds the window, which checks the stored destination folder.
  win<Form4>();  // first touch loads it
  EXPECT_EQ(desk->boxes(), QStringList{path(QStringLiteral("vanished")) +
                                       QStringLiteral(" not found use Setup to Select Destination folder ")});
  // After the message, the missing folder is cleared both from the session and from the setup
  // label.
  EXPECT_TRUE(SessionState.DestinationFolder.isEmpty());
  EXPECT_TRUE(win<Form5>().Label3->text().isEmpty());
}

// Enter in the text box assigns a typed folder as the button does, and the destination window
// shows the game folder assigned; a typed name of no folder is said and assigns nothing.
TEST_F(SetupWindowTest, EnterAssignsATypedFolderAndTheDestinationWindowShowsIt) {
  const QString game = path(QStringLiteral("typed game"));
  ASSERT_TRUE(QDir().mkpath(game));
  FolderWindows::openDestinationWindow();
  Form4& destination = win<Form4>();
  EXPECT_EQ(destination.gameFolderLabel->text(), QStringLiteral("Game folder: none assigned yet"));
  destination.Text1->setText(path(QStringLiteral("nowhere")));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(destination.Text1, &enter);
  // A path naming no folder gives this message and leaves the key unwritten.
  EXPECT_EQ(desk->boxes(), QStringList{path(QStringLiteral("nowhere")) + QStringLiteral(" is no folder")});
  EXPECT_EQ(stored("local UT Folder", "path"), QStringLiteral("<none>"));

  // The trailing slash is dropped: the stored folder, the setup label and the game-folder line all
  // show the path without it.
  destination.Text1->setText(game + QLatin1Char('/'));
  QCoreApplication::sendEvent(destination.Text1, &enter);
  EXPECT_EQ(SessionState.DestinationFolder, game);
  EXPECT_EQ(stored("local UT Folder", "path"), game);
  EXPECT_EQ(win<Form5>().Label3->text(), game);
  EXPECT_EQ(destination.gameFolderLabel->text(), QStringLiteral("Game folder: ") + game);
}

TEST_F(SetupWindowTest, AnEmptyDestinationIsNotReportedAsMissing) {
  SessionState.DestinationFolder.clear();
  // Building the destination window with an empty folder shows no message at all.
  win<Form4>();
  EXPECT_TRUE(desk->boxes().isEmpty());
}

// The network folder list on the destination window.
class NetworkListTest : public SetupWindowTest {
 protected:
  QStringList items() {
    QStringList list;
    // Reads back the visible text of every row in the network list, top to bottom.
    for (int i = 0; i < win<Form4>().List1->count(); ++i) list << win<Form4>().List1->item(i)->text();
    return list;
  }
  void store(const QByteArray& section) {
    // Overwrites the whole settings file, leaving only the Network Folders section given.
    writeFile(SessionState.Settings->FileName(), "[Network Folders]\n" + section);
  }
};

TEST_F(NetworkListTest, LoadsUpToTheFirstEmptyKeyAndSavesOneMoreEmptyKey) {
  // Loading stops at the empty path2, so path3's value is never listed, and it does not survive
  // the save either.
  store("path0=P\npath1=Q\npath2=\npath3=old\n");
  FolderWindows::openDestinationWindow();
  EXPECT_EQ(items(), (QStringList{"P", "Q"}));
  EXPECT_EQ(win<Form4>().List1->currentRow(), 0);

  // The queued answer is what the next browse dialog returns; Command3 browses and Command2
  // leaves, writing the list.
  desk->browseAnswers.push_back(QStringLiteral("R"));
  win<Form4>().Command3->click();
  EXPECT_EQ(desk->lastBrowseTitle, QStringLiteral("Select a network computer or share."));
  win<Form4>().Command2->click();
  EXPECT_EQ(SessionSettings::readNetworkFolders(), (QStringList{"P", "Q", "R"}));
  EXPECT_EQ(stored("Network Folders", "path3"), QStringLiteral("<none>"));
}

TEST_F(NetworkListTest, RemovingStoresAtOnceAndTheLastOneCannotBeRemovedThatWay) {
  store("path0=P\npath1=Q\npath2=R\npath3=\n");
  FolderWindows::openDestinationWindow();
  Form4& destination = win<Form4>();
  destination.List1->setCurrentRow(1);
  // Removing the middle row writes the shortened list at once and moves the selection to the first
  // row.
  destination.Command4->click();
  EXPECT_EQ(items(), (QStringList{"P", "R"}));
  EXPECT_EQ(destination.List1->currentRow(), 0);
  EXPECT_EQ(SessionSettings::readNetworkFolders(), (QStringList{"P", "R"}));

  destination.Command4->click();  // P
  destination.List1->setCurrentRow(0);
  destination.Command4->click();  // R, the only one left
  // Removing the only entry shows this message and writes nothing yet; the empty list is written
  // only on leaving.
  EXPECT_EQ(desk->boxes(), QStringList{"No more files to delete !"});
  EXPECT_EQ(SessionSettings::readNetworkFolders(), QStringList{"R"});  // not stored at once
  destination.Command2->click();
  EXPECT_TRUE(SessionSettings::readNetworkFolders().isEmpty());
}

// An address typed beside the list is added without a browse, once it is one ssh can only read as
// an address; a wrong one is said and kept in the box to be mended.
TEST_F(NetworkListTest, AServersAddressTypedInIsAddedAsItIs) {
  store("path0=P\npath1=\n");
  FolderWindows::openDestinationWindow();
  Form4& destination = win<Form4>();
  // This address is refused with a message naming the allowed characters, and the text stays in
  // the box for editing.
  destination.serverAddress->setText(QStringLiteral("ssh://-oProxyCommand=x/srv/ut"));
  destination.Command3->click();
  EXPECT_EQ(items(), QStringList{"P"});
  ASSERT_EQ(desk->boxes().size(), 1);
  EXPECT_TRUE(desk->boxes().first().contains(QStringLiteral("letters, digits")))
      << desk->boxes().first().toStdString();
  EXPECT_EQ(destination.serverAddress->text(), QStringLiteral("ssh://-oProxyCommand=x/srv/ut"));

  // Surrounding spaces are trimmed; the address is added with no browse dialog, and the box is
  // emptied.
  destination.serverAddress->setText(QStringLiteral(" ssh://admin@ut1.lan:2222/srv/ut "));
  destination.Command3->click();
  EXPECT_TRUE(desk->lastBrowseTitle.isEmpty());
  EXPECT_EQ(items(), (QStringList{"P", "ssh://admin@ut1.lan:2222/srv/ut"}));
  EXPECT_TRUE(destination.serverAddress->text().isEmpty());
  destination.Command2->click();
  EXPECT_EQ(SessionSettings::readNetworkFolders(), (QStringList{"P", "ssh://admin@ut1.lan:2222/srv/ut"}));
}

TEST_F(NetworkListTest, ACancelledBrowseAddsNothingAndAnEmptyFirstKeyGivesAnEmptyList) {
  // An empty path0 ends loading at once, so Q is ignored and no row is selected.
  store("path0=\npath1=Q\n");
  FolderWindows::openDestinationWindow();
  EXPECT_TRUE(items().isEmpty());
  EXPECT_EQ(win<Form4>().List1->currentRow(), -1);
  // No browse answer is queued, so the browse returns nothing and the list stays empty.
  win<Form4>().Command3->click();  // the browser answers nothing
  EXPECT_TRUE(items().isEmpty());
}

}  // namespace

namespace {

// A settings file written on another system (a Latin-1 comment and folder) keeps every byte of
// the lines a click in Setup does not change.
TEST_F(SetupWindowTest, ALatin1SettingsFileKeepsItsBytesThroughAChangeInSetup) {
  const QString file = SessionState.Settings->FileName();
  QByteArray before = readFile(file);
  // Appends a comment and a section whose bytes are Latin-1, not UTF-8, with CRLF line ends.
  before += "; Caf\xE9 server\r\n[Extra]\r\nfolder=/srv/m\xFCll\r\n";
  writeFile(file, before);
  click(win<Form5>().Check4);  // "View Text"
  const QByteArray after = readFile(file);
  // Each original line, with its CR removed, must still appear byte for byte; only the View Text
  // line the click rewrites is exempt.
  for (const QByteArray& line : before.split('\n')) {
    const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
    // Empty lines are skipped because every byte array contains the empty one.
    if (bare.isEmpty() || bare.startsWith("View Text=")) continue;
    EXPECT_TRUE(after.contains(bare)) << bare.toStdString();
  }
  EXPECT_TRUE(after.contains("; Caf\xE9 server")) << after.toStdString();
  // The Latin-1 byte reads back as the Unicode character ü.
  EXPECT_EQ(SessionState.Settings->GetEntry(QStringLiteral("Extra"), QStringLiteral("folder"), QString()),
            QStringLiteral("/srv/m\u00FCll"));
}

}  // namespace

namespace {

// "Allow package version change" and "Skip pauses between archives" are stored as the other options
// are, off until the user sets them; start-up shows them as stored, on only for exactly "True".
TEST_F(SetupWindowTest, TheSwitchesAreStoredAndShownAsStored) {
  struct Switch {
    QCheckBox* Form5::*box;
    const char* key;
  };
  for (const Switch& row :
       {Switch{&Form5::Check6, "Allow Package Version Change"}, Switch{&Form5::Check7, "Skip Pauses"}}) {
    Form5& setup = win<Form5>();
    QCheckBox* box = setup.*row.box;
    // Both switches start unchecked.
    EXPECT_FALSE(box->isChecked()) << row.key;
    click(box);
    EXPECT_EQ(stored("Program Settings", row.key), QStringLiteral("True"));
    click(box);
    EXPECT_EQ(stored("Program Settings", row.key), QStringLiteral("False"));
    // Only the exact text "True" checks the box; lower-case "true" leaves it off.
    for (const char* value : {"True", "true", "False"}) {
      SessionState.Settings->SetEntry(QStringLiteral("Program Settings"), QString::fromUtf8(row.key),
                                      QString::fromUtf8(value));
      // showSwitches re-reads the stored values, as start-up does.
      setup.showSwitches();
      EXPECT_EQ(box->isChecked(), QByteArray(value) == "True") << row.key << " = " << value;
    }
  }
}

// "Write ServerPackages lines" edits the game's own files: turned on only once the caution box is
// answered with Continue; Cancel leaves it off; off it goes at once.
TEST_F(SetupWindowTest, WritingServerPackagesLinesIsTurnedOnOnlyThroughTheCautionBox) {
  Form5& setup = win<Form5>();
  const char* key = "Write ServerPackages Lines";
  // Cancel is tried first, then Continue, so the second round starts from an unchecked box.
  for (const bool answer : {false, true}) {
    click(setup.Check8);
    form8& caution = win<form8>();
    EXPECT_TRUE(caution.isVisible());
    // The click opens the caution window but leaves the box unchecked and the key not "True" until
    // it is answered.
    EXPECT_FALSE(setup.Check8->isChecked());
    EXPECT_NE(stored("Program Settings", key), QStringLiteral("True"));
    if (answer)
      caution.Continue();
    else
      caution.Cancel();
    EXPECT_EQ(setup.Check8->isChecked(), answer);
    EXPECT_EQ(stored("Program Settings", key) == QStringLiteral("True"), answer);
  }
  // Once on, a single click turns the option off and stores "False".
  click(setup.Check8);
  EXPECT_FALSE(setup.Check8->isChecked());
  EXPECT_EQ(stored("Program Settings", key), QStringLiteral("False"));
}

// The redirect folder is the folder of the text box, assigned at once; the same button then removes it.
TEST_F(NetworkListTest, TheRedirectFolderIsAssignedFromTheFolderListAndRemoved) {
  // QTemporaryDir removes the folder when the test ends.
  const QTemporaryDir web;
  FolderWindows::openDestinationWindow();
  Form4& destination = win<Form4>();
  EXPECT_EQ(destination.Command5->text(), QStringLiteral("Assign Redirect Folder"));

  destination.Text1->setText(web.path() + QStringLiteral("/missing"));
  // A folder that does not exist gives one message and stores nothing.
  destination.Command5->click();
  EXPECT_EQ(desk->boxes().size(), 1);
  EXPECT_EQ(stored("Redirect Folder", "path"), QStringLiteral("<none>"));

  // The game folder, or a folder inside or around it, cannot be the redirect: the window first
  // opens on the game folder, so one click would make it so.
  const QTemporaryDir game;
  ASSERT_TRUE(QDir().mkpath(game.path() + QStringLiteral("/Maps")));
  // The game folder is written directly to the settings store, not through the destination window.
  SessionSettings::write(SettingsFile::LocalGameFolder, game.path());
  for (const QString& clash :
       {game.path(), game.path() + QStringLiteral("/Maps"), QFileInfo(game.path()).path()}) {
    destination.Text1->setText(clash);
    destination.Command5->click();
    EXPECT_TRUE(desk->boxes().last().contains(QStringLiteral("choose a folder of its own")))
        << clash.toStdString();
    EXPECT_EQ(stored("Redirect Folder", "path"), QStringLiteral("<none>")) << clash.toStdString();
  }

  destination.Text1->setText(web.path());
  destination.Command5->click();
  // Once assigned, the button's text turns to Remove and Label4 shows the folder.
  EXPECT_EQ(stored("Redirect Folder", "path"), web.path());
  EXPECT_EQ(destination.Command5->text(), QStringLiteral("Remove Redirect Folder"));
  EXPECT_TRUE(destination.Label4->text().contains(web.path()));

  // A second click on the same button removes the folder and restores the button and label.
  destination.Command5->click();
  EXPECT_EQ(SessionSettings::read(SettingsFile::RedirectFolder), QString());
  EXPECT_EQ(destination.Command5->text(), QStringLiteral("Assign Redirect Folder"));
  EXPECT_TRUE(destination.Label4->text().isEmpty());
}

}  // namespace
