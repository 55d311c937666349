#include "report/readme_viewer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdint>

#include "app/main_window.h"
#include "app/session_state.h"
#include "app/splash_window.h"
#include "engine/install_run.h"
#include "engine/numbered_error.h"
#include "engine/readme_folder.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/sound_cues.h"
#include "report/statistics_window.h"

using DeclareGlobalVariableMod::True;

namespace ReadmeViewer {

void viewSelectedArchive() {
  Form1& main = win<Form1>();
  const int selected = main.File1->listIndex();
  if (selected < 0) return;  // nothing selected: nothing to show
  const QString name = main.File1->entry(selected);
  const QString folder = withTrailingSlash(main.File1->path());
  // Letter case does not decide what is a zip archive, as in the passes.
  if (!InstallRun::isZipName(name)) {
    win<Form3>().addLine(name + QStringLiteral(" is not a zip File"));
    return;
  }
  SessionState.CurrentArchive = folder + name;
  main.Label17->setText(QStringLiteral("Viewing ") + name + QStringLiteral(" Text File"));
  main.repaintNow();
  modPlaySound::PlayLoading();

  const int16_t savedViewText = SessionState.ViewText;
  bool found = false;
  UnzipComponent& unzip = win<Form6>().unzip1;
  try {
    unzip.setBooleanOption(false);
    unzip.setArchivePath(SessionState.CurrentArchive);
    unzip.ReadDirectory();
    const int count = unzip.EntryCount();
    for (int32_t i = 0; i < count; ++i) {
      const QString description = unzip.EntryDescription(i);
      const QString stored = description.left(description.indexOf(QLatin1Char('|')));
      if (stored.toLower().endsWith(QLatin1String("txt"))) {
        found = true;
        SessionState.ViewText = True;
        UnzipModule::ShowReadme(UnzipComponent::bareName(stored));
      }
      main.repaintNow();
    }
  } catch (const NumberedError& error) {
    SessionState.ViewText = savedViewText;
    unzip.Close();
    showMessage(unexpectedErrorText(error.number()));
    return;
  }
  unzip.Close();
  SessionState.ViewText = savedViewText;
  if (!found) showMessage(QStringLiteral("No Text File Present"));
}

}  // namespace ReadmeViewer

namespace UnzipModule {

void ShowReadme(const QString& name) {
  if (SessionState.ViewText != True) return;
  const QString folder = ReadmeFolder::extractTextFiles(win<Form6>().unzip1, SessionState.CurrentArchive);
  RunFileModule::RunFile(name, folder, 1);
  // The viewer reads the copy after we return; it stays until the program ends.
  desktop().wait(500);
}

void DeleteFile(const QString& path) {
  QFile::remove(path);
  win<Form1>().repaintNow();
}

}  // namespace UnzipModule
