#include "report/document_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "platform/open_with.h"
#include "support/recording_desktop.h"
#include "support/zip_builder.h"

namespace {

// A desktop of our own: plain text opens with a script that records its argument, and nothing
// else has a program.
class DocumentOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    for (const char* folder : {"config", "data/applications", "system", "docs"})
      ASSERT_TRUE(root.mkpath(folder));
    record = root.filePath(QStringLiteral("opened.txt"));
    const QString script = root.filePath(QStringLiteral("viewer.sh"));
    // Written whole under another name, then renamed: once the record exists, it is complete.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(record) + ".part\" && mv \"" +
                          QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    writeFile(root.filePath(QStringLiteral("data/applications/vorlund-viewer.desktop")),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + QFile::encodeName(script) +
                  " %f\nMimeType=text/plain;\n");
    writeFile(root.filePath(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\ntext/plain=vorlund-viewer.desktop\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("system"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    // /usr/share for the MIME database only: it holds no program for the types used here.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("system"))) + ":/usr/share");
    // xdg-open looks at desktop entries only when a display is named; nothing is drawn on it.
    qputenv("DISPLAY", ":97");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("BROWSER");
    docs = root.filePath(QStringLiteral("docs"));
    desk = &installRecordingDesktop();
    desk->realOpen = true;
  }
  void TearDown() override { setDesktop(nullptr); }

  // What the viewer script was started with, once it wrote its record (xdg-open runs on its own).
  QByteArray openedWith() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && !QFile::exists(record)) QThread::msleep(20);
    if (!QFile::exists(record)) ADD_FAILURE() << "the viewer was not started within 10 s";
    return readFile(record);
  }

  QTemporaryDir dir;
  QString record;
  QString docs;
  RecordingDesktop* desk = nullptr;
};

TEST_F(DocumentOpenerTest, OpensAFileWithItsProgramAndShowsNoBox) {
  writeFile(docs + QStringLiteral("/readme.txt"), "hello, reader\n");
  RunFileModule::RunFile(QStringLiteral("readme.txt"), docs, 1);  // relative to the folder
  EXPECT_TRUE(desk->boxes().isEmpty());
  EXPECT_EQ(openedWith(), QFile::encodeName(docs + QStringLiteral("/readme.txt")));
}

TEST_F(DocumentOpenerTest, FailuresShowTheirMessageInAStopBoxTitledErrorMessage) {
  writeFile(docs + QStringLiteral("/data.bin"), QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
  struct Case {
    QString file;
    QString folder;
    const char* message;
  };
  const Case cases[] = {
      {QStringLiteral("missing.txt"), docs, "File Not Found"},
      {QStringLiteral("data.bin"), docs, "No application found for this file"},
      {QStringLiteral("readme.txt"), docs + QStringLiteral("/gone"), "Invalid Path"},
  };
  for (const Case& c : cases) {
    desk->events.clear();
    RunFileModule::RunFile(c.file, c.folder, 1);
    EXPECT_EQ(desk->only(QStringLiteral("box:")),
              QStringList{QStringLiteral("box:Error Message:") + c.message})
        << c.message;
    EXPECT_TRUE(desk->lastBoxHadStopIcon);
  }
  EXPECT_FALSE(QFile::exists(record));
}

// Desktops that know a log's own type (text/x-log) seldom give it a program of its own; the history
// log then opens with the program for plain text instead of "No application found for this file".
TEST_F(DocumentOpenerTest, ATextTypeWithoutAProgramOpensWithThePlainTextProgram) {
  // This desktop's type detector (the one xdg-mime asks first) calls the log text/x-log.
  const QString tools = dir.filePath(QStringLiteral("tools"));
  ASSERT_TRUE(QDir().mkpath(tools));
  const QString detector = tools + QStringLiteral("/mimetype");
  writeFile(detector, "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho text/x-log\n");
  ::chmod(QFile::encodeName(detector).constData(), 0755);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(tools) + ':' + path);
  writeFile(docs + QStringLiteral("/UT_history.log"), "Vorlund session\r\n");
  RunFileModule::RunFile(docs + QStringLiteral("/UT_history.log"), docs, 1);
  qputenv("PATH", path);
  EXPECT_TRUE(desk->boxes().isEmpty());
  EXPECT_EQ(openedWith(), QFile::encodeName(docs + QStringLiteral("/UT_history.log")));
}

// A desktop whose program for text runs in a terminal (vim): xdg-open would start it unseen, so
// it is started in the desktop's terminal; with no terminal the program's own view shows the text.
TEST_F(DocumentOpenerTest, ATerminalProgramRunsInTheTerminalOrTheTextIsShownHere) {
  QDir root(dir.path());
  const QString viewer = root.filePath(QStringLiteral("viewer.sh"));
  writeFile(root.filePath(QStringLiteral("data/applications/vorlund-viewer.desktop")),
            "[Desktop Entry]\nType=Application\nName=Viewer\nTerminal=true\nExec=" +
                QFile::encodeName(viewer) + " %f\nMimeType=text/plain;\n");
  writeFile(docs + QStringLiteral("/readme.txt"), "hello, reader\n");
  const QString readme = docs + QStringLiteral("/readme.txt");
  const QByteArray path = qgetenv("PATH");

  if (QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")).isEmpty()) {
    RunFileModule::RunFile(QStringLiteral("readme.txt"), docs, 1);
    EXPECT_EQ(desk->events,
              (QStringList{QStringLiteral("open:readme.txt|") + docs, QStringLiteral("text:") + readme}));
    EXPECT_FALSE(QFile::exists(record));
  }

  // The terminal of this desktop starts what follows its "-e", as Debian's terminals do.
  const QString tools = dir.filePath(QStringLiteral("tools"));
  ASSERT_TRUE(QDir().mkpath(tools));
  const QString terminal = tools + QStringLiteral("/x-terminal-emulator");
  writeFile(terminal, "#!/bin/sh\n[ \"$1\" = -e ] || exit 1\nshift\nexec \"$@\"\n");
  ::chmod(QFile::encodeName(terminal).constData(), 0755);
  qputenv("PATH", QFile::encodeName(tools) + ':' + path);
  desk->events.clear();
  RunFileModule::RunFile(QStringLiteral("readme.txt"), docs, 1);
  qputenv("PATH", path);
  EXPECT_TRUE(desk->boxes().isEmpty());
  EXPECT_TRUE(desk->only(QStringLiteral("text:")).isEmpty());
  EXPECT_EQ(openedWith(), QFile::encodeName(readme));
}

TEST(DocumentOpenerMessages, CodesOutsideTheTableGiveAnEmptyMessage) {
  EXPECT_EQ(RunFileModule::messageForCode(6),
            QStringLiteral("Separate data segments are required for each task "));
  EXPECT_EQ(RunFileModule::messageForCode(15),
            QStringLiteral("Windows prgram does not support protected memory mode"));
  EXPECT_EQ(RunFileModule::messageForCode(OpenResult::OtherFailure), QString());
  EXPECT_EQ(RunFileModule::messageForCode(26), QString());

  RecordingDesktop& desk = installRecordingDesktop();
  desk.openResult = 40;  // success
  RunFileModule::RunFile(QStringLiteral("/x"), QStringLiteral("/"), 1);
  desk.openResult = 26;  // a sharing violation: no text of its own
  RunFileModule::RunFile(QStringLiteral("/x"), QStringLiteral("/"), 1);
  EXPECT_EQ(desk.only(QStringLiteral("box:")), QStringList{QStringLiteral("box:Error Message:")});
  setDesktop(nullptr);
}

}  // namespace
