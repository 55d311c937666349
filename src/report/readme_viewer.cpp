/*
 * Shows the text files packed in the archive selected in the main window. viewSelectedArchive
 * checks the selection and the archive kind, lists the archive's entries, and hands each entry
 * ending in ".txt" to ShowReadme by its bare name. ShowReadme extracts the archive's text files to
 * a folder and opens the named one. A NumberedError while listing or showing ends the run with a
 * message.
 */
#include "report/readme_viewer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <cerrno>
#include <memory>

#include "engine/archive/archive_formats.h"
#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/readme_folder.h"
#include "engine/install/run_observer.h"
#include "engine/numbered_error.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/statistics_window.h"
#include "session/sound_cues.h"
#include "settings/setup_window.h"

namespace ReadmeViewer {

void viewSelectedArchive() {
  Form1& main = win<Form1>();
  const int selected = main.File1->listIndex();
  if (selected < 0) return;  // nothing selected: nothing to show
  const QString name = main.File1->entry(selected);
  const QString folder = withTrailingSlash(main.File1->path());
  // Letter case does not decide what is an archive, as in the passes; a umod package holds no readme
  // to show here.
  const ArchiveKind kind = archiveKindOf(name);
  // Unrecognised archives and umod packages get a line in the statistics window, not a message
  // box.
  if (kind == ArchiveKind::None || kind == ArchiveKind::Umod) {
    win<Form3>().addLine(RunLines::notAnArchive(name));
    return;
  }
  const QString archive = folder + name;
  main.Label17->setText(QStringLiteral("Viewing ") + name + QStringLiteral(" Text File"));
  main.repaintNow();
  modPlaySound::PlayLoading();

  bool found = false;
  const std::unique_ptr<ArchiveReader> reader = readerFor(kind);
  try {
    for (const ArchiveEntry& entry : reader->list(archive)) {
      // The suffix test ignores case and looks at the full entry name, so "Docs/ReadMe.TXT"
      // counts.
      if (!entry.name.toLower().endsWith(QLatin1String(".txt"))) continue;
      found = true;
      UnzipModule::ShowReadme(archive, EntryNames::bareName(entry.name));
      main.repaintNow();
    }
  } catch (const NumberedError& error) {
    showMessage(unexpectedErrorText(error.number()));
    return;
  }
  if (!found) showMessage(QStringLiteral("No Text File Present"));
}

}  // namespace ReadmeViewer

namespace UnzipModule {

void ShowReadme(const QString& archive, const QString& name) {
  const std::unique_ptr<ArchiveReader> reader = readerFor(archiveKindOf(archive));
  // A kind with no reader shows nothing and raises no error.
  if (!reader) return;
  const QString folder = ReadmeFolder::extractTextFiles(*reader, archive);
  RunFileModule::RunFile(name, folder, 1);
  // The viewer reads the copy after we return; it stays until the program ends.
  if (!win<Form5>().skipsPauses()) desktop().wait(500);
}

void DeleteFile(const QString& path) {
  // Whether the removal worked is not checked.
  QFile::remove(path);
  win<Form1>().repaintNow();
}

}  // namespace UnzipModule
