/*
 * Builds each test's world under a fresh temporary folder and resets the shared session state and
 * windows to known defaults. SetUp must run before any helper is called: it makes the folders,
 * moves the working folder to the root, installs the recording desktop, and sets the setup window
 * to local installation only. The helpers set windows and session fields together, so both agree.
 * TearDown removes the README folder and the windows, drops the desktop, and restores the working
 * folder.
 */
#include "support/session_fixture.h"

#include <QDirIterator>
#include <QListWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/archive/readme_folder.h"
#include "engine/settings/ini_tool.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "report/readme_viewer.h"
#include "report/session_log.h"
#include "report/statistics_window.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

void SessionFixture::SetUp() {
  ASSERT_TRUE(temporary.isValid());
  root = QDir(temporary.path());
  for (const char* folder : {"source", "game", "net1", "net2", "archive"})
    ASSERT_TRUE(root.mkdir(QString::fromUtf8(folder)));
  // The game folders are Unreal Tournament folders: each holds the game's System folder.
  for (const char* folder : {"game/System", "net1/System", "net2/System"})
    ASSERT_TRUE(root.mkdir(QString::fromUtf8(folder)));
  // The working folder becomes the root, so relative paths the code opens land in the temporary
  // folder; TearDown restores the saved one.
  previousWorkingFolder = QDir::currentPath();
  QDir::setCurrent(root.path());
  desk = &installRecordingDesktop();

  // The session state is global, so it is cleared so that nothing carries over from an earlier
  // test.
  SessionState = {};
  SessionState.Settings = std::make_shared<INITool>();
  SessionState.Settings->setFileName(path(QStringLiteral("vorlund.ini")));
  // Both failure notices are shown only once, so they are reset here for each test to be able to
  // observe them again.
  HistoryLog::resetFailureNotice();
  SessionSettings::resetWriteFailureNotice();

  // Check1 (local installation) is on and Check2 (network folders) is off, matching the default
  // "local installation on".
  Form5& setup = win<Form5>();
  setup.Label3->setText(game());
  setup.Check1->setChecked(true);
  setup.Check2->setChecked(false);
  SessionState.DestinationFolder = game();
  useSourceFolder();
}

void SessionFixture::TearDown() {
  ReadmeFolder::remove();
  WindowRegistry::destroyAll();
  setDesktop(nullptr);
  QDir::setCurrent(previousWorkingFolder);
}

QString SessionFixture::addArchive(const QString& name, const std::vector<ZipEntry>& entries) {
  const QString file = QDir(source()).filePath(name);
  // The file list caches the folder's contents, so it is refreshed for the new archive to show up.
  writeZip(file, entries);
  win<Form1>().File1->refresh();
  return file;
}

void SessionFixture::useSourceFolder() {
  SessionState.SourceFolder = source();
  win<Form5>().Label2->setText(source());
  win<Form1>().File1->setPath(source());
}

void SessionFixture::useNetworkFolders(const QStringList& folders, bool localToo) {
  Form5& setup = win<Form5>();
  // Network installation is switched on through Check2, and local installation stays on only when
  // localToo is set.
  setup.Check1->setChecked(localToo);
  setup.Check2->setChecked(true);
  QListWidget* list = win<Form4>().List1;
  list->clear();
  list->addItems(folders);
}

void SessionFixture::setArchiveMode(const QString& mode) {
  // The archive folder always points at the fixture's archive folder, whatever the mode.
  SessionState.ArchiveMode = mode;
  SessionState.ArchiveFolder = archiveFolder();
}

QStringList SessionFixture::statisticsLines() const {
  QStringList lines;
  QListWidget* list = win<Form3>().List1;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

QStringList SessionFixture::logLines() const {
  const QString text = QString::fromLocal8Bit(readFile(path(QStringLiteral("UT_history.log"))));
  // Lines are split at CR LF. A final CR LF leaves an empty last element, which is dropped:
  // "a\r\nb\r\n" gives ["a","b"].
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QStringList SessionFixture::filesBelow(const QString& folder) const {
  QStringList files;
  // Hidden and system files are included, so dot-files also count.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = QDir(folder).relativeFilePath(it.next());
    // Anything under the backup folder is left out, so comparisons see only installed files.
    if (!file.startsWith(QStringLiteral("Vorlund-Backup/"))) files << file;
  }
  // Sorted because the order of QDirIterator is not defined.
  std::sort(files.begin(), files.end());
  return files;
}
