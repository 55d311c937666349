#include "extract/extraction_run.h"

#include <QListWidget>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/main_window.h"
#include "app/session_state.h"
#include "engine/archive_mode.h"
#include "engine/numbered_error.h"
#include "extract/archive_routing.h"
#include "extract/run_ledger.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/history_log.h"
#include "report/sound_cues.h"
#include "report/statistics_window.h"
#include "settings/folder_window.h"
#include "settings/settings_file.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::Raise;
using DeclareGlobalVariableMod::True;

namespace InstallModule {
namespace {

// Zip archives the running pass has visited; its summary counts these.
int16_t& passZipCount() {
  static int16_t count = 0;
  return count;
}

// Hands `CurrentName` to routing when it is a zip archive; otherwise lists it as not one.
void entryStep(bool repaint) {
  Form1& main = win<Form1>();
  if (!UnzipModule::isZipName(SessionState.CurrentName)) {
    win<Form3>().addLine(SessionState.CurrentName + QStringLiteral(" is not a zip File"));
    Raise(SessionState.NonZipCount);
    return;
  }
  Raise(passZipCount());
  SessionState.CurrentArchive = SessionState.CurrentFolder + SessionState.CurrentName;
  main.Label17->setText(QStringLiteral("Extracting ") + SessionState.CurrentName);
  if (repaint) main.repaintNow();
  modPlaySound::PlayLoading();
  UnzipModule::ExtractArchive();
}

// Visits list entries from the head of the list, each once: archives leave the list as they are
// moved or deleted, while entries that stay (not a zip, kept back, failed) are passed over.
// Returns false when the list ran out before the pass's count of steps.
bool headOfListLoop() {
  Form1& main = win<Form1>();
  QSet<QString> visited;
  for (SessionState.FileIndex = 0; SessionState.FileIndex <= SessionState.FileCount - 1;
       ++SessionState.FileIndex) {
    Raise(SessionState.FilesUnzipped);
    win<Form3>().repaintList();
    QString next;
    for (int i = 0; i < main.File1->listCount() && next.isEmpty(); ++i)
      if (!visited.contains(main.File1->entry(i))) next = main.File1->entry(i);
    if (next.isEmpty()) return false;
    visited.insert(next);
    SessionState.CurrentName = next;
    SessionState.CurrentFolder = withTrailingSlash(main.File1->path());
    entryStep(true);
  }
  return true;
}

void passEnd() {
  Form1& main = win<Form1>();
  modPlaySound::PlayComplete();
  main.Label17->setText(QStringLiteral(" File Extraction Complete"));
  main.repaintNow();
  desktop().wait(500);
  HistoryLog::writePassSummary(passZipCount(), win<Form5>().Label2->text(), SessionState.DestinationFolder);
}

}  // namespace

void RunExtraction() {
  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  main.Timer1->stop();
  SessionState.LastPass = 0;
  RunLedger::clear();
  std::optional<NumberedError> failure;
  try {
    if (!setup.Check1->isChecked() && !setup.Check2->isChecked())
      showMessage(QStringLiteral("Select Local or Network Folder "));
    if (setup.Check1->isChecked()) InstallLocal();
    if (setup.Check2->isChecked()) InstallNetwork();
  } catch (const NumberedError& error) {
    failure = error;
  }
  const bool dropped = SessionState.DropMode == True;
  SessionState.DropMode = 0;
  SessionState.SingleFileMode = 0;
  main.Timer1->start();
  if (!failure) return;
  if (dropped) throw *failure;  // drop intake reports it with the dropped path
  showMessage(unexpectedErrorText(failure->number()));
}

void InstallLocal() {
  Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  SessionState.DestinationFolder = setup.Label3->text();
  if (setup.Check1->isChecked() && !setup.Check2->isChecked()) SessionState.LastPass = True;
  main.Label15->setText(QStringLiteral("In Progress"));
  main.repaintNow();
  RunPass();
  main.Label15->setText(QStringLiteral("Complete"));
  main.repaintNow();
  main.Label15->setText(Form1::enabledText(SettingsFile::isOn(SettingsFile::LocalInstall)));
  main.Label16->setText(Form1::enabledText(SettingsFile::isOn(SettingsFile::NetworkInstall)));
  main.repaintNow();
}

void InstallNetwork() {
  Form1& main = win<Form1>();
  main.Label16->setText(QStringLiteral("In Progress"));
  main.repaintNow();
  QListWidget* list = win<Form4>().List1;
  const int count = list->count();
  for (int i = 0; i < count; ++i) {
    SessionState.DestinationFolder = list->item(i)->text();
    if (i == count - 1) SessionState.LastPass = True;
    RunPass();
  }
  main.Label16->setText(QStringLiteral("Complete"));
  main.repaintNow();
  SessionState.DestinationFolder = win<Form5>().Label3->text();
}

void RunPass() {
  Form1& main = win<Form1>();
  SessionState.FileCount = static_cast<int16_t>(main.File1->listCount());
  passZipCount() = 0;
  if (SessionState.SingleFileMode == True && SessionState.DropMode == 0) {
    SessionState.FileIndex = static_cast<int16_t>(main.File1->listIndex());
    SessionState.CurrentName = main.File1->entry(SessionState.FileIndex);
    SessionState.CurrentFolder = withTrailingSlash(main.File1->path());
    entryStep(false);
  } else if (SessionState.SingleFileMode == 0 && SessionState.DropMode == 0) {
    if (SessionState.LastPass == True) {
      const ArchiveMode mode = parseArchiveMode(SessionState.ArchiveMode);
      if (mode == ArchiveMode::Move || mode == ArchiveMode::Delete) {
        if (!headOfListLoop()) return;  // the list ran out: no cue, no summary
      } else {
        ExtractListByIndex();
      }
      modPlaySound::PlayComplete();
      return;
    }
    ExtractListByIndex();
  } else if (SessionState.DropMode == True && SessionState.SingleFileMode == 0) {
    Raise(SessionState.FilesUnzipped);
    const QString& archive = SessionState.CurrentArchive;
    const qsizetype cut = archive.lastIndexOf(QLatin1Char('/'));
    SessionState.CurrentName = archive.mid(cut + 1);
    SessionState.CurrentFolder = archive.left(cut + 1);
    if (UnzipModule::isZipName(archive)) Raise(passZipCount());
    UnzipModule::ExtractArchive();
  }
  passEnd();
}

void ExtractListByIndex() {
  Form1& main = win<Form1>();
  for (SessionState.FileIndex = 0; SessionState.FileIndex <= SessionState.FileCount - 1;
       ++SessionState.FileIndex) {
    Raise(SessionState.FilesUnzipped);
    win<Form3>().repaintList();
    SessionState.CurrentName = main.File1->entry(SessionState.FileIndex);
    SessionState.CurrentFolder = withTrailingSlash(main.File1->path());
    entryStep(true);
  }
}

}  // namespace InstallModule
