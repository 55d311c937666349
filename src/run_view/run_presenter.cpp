#include "run_view/run_presenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMetaObject>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <Qt>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/settings/archive_mode.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/statistics_window.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "session/sound_cues.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::True;

namespace {
bool onWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Asks for a paint of the whole window at its next turn; several asks make one paint.
void refresh(QWidget& window) { window.update(); }
}  // namespace

// Box changes on their way to the window: each box's latest text. The worker adds to it until the
// window takes it.
struct RunPresenter::BoxBatch {
  std::mutex mutex;
  std::array<std::optional<QString>, 7> texts;
  bool open = true;
};

namespace {
void showBoxTexts(const std::array<std::optional<QString>, 7>& texts) {
  Form1& main = win<Form1>();
  const QList<QLineEdit*> boxes = main.typeBoxes();
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i]) boxes.at(static_cast<qsizetype>(i))->setText(*texts[i]);
  refresh(main);
}
}  // namespace

void RunPresenter::changeBox(FileType box, const QString& text) {
  const size_t index = static_cast<size_t>(box);
  if (onWindowThread()) {
    std::array<std::optional<QString>, 7> texts;
    texts[index] = text;
    showBoxTexts(texts);
    return;
  }
  for (;;) {
    const bool fresh = !openBatch_;
    if (fresh) openBatch_ = std::make_shared<BoxBatch>();
    {
      const std::lock_guard<std::mutex> lock(openBatch_->mutex);
      if (openBatch_->open) {
        openBatch_->texts[index] = text;
        if (!fresh) return;  // on its way already
      }
    }
    if (fresh) break;
    openBatch_.reset();  // the window took it meanwhile
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [batch = openBatch_] {
        std::array<std::optional<QString>, 7> texts;
        {
          const std::lock_guard<std::mutex> lock(batch->mutex);
          batch->open = false;
          texts = batch->texts;
        }
        showBoxTexts(texts);
      },
      Qt::QueuedConnection);
}

void RunPresenter::show(Delivery delivery, std::function<void()> apply) {
  if (onWindowThread()) {
    apply();
    return;
  }
  if (openBatch_) {
    // What comes now is shown after the box changes before it: they take no more changes.
    const std::lock_guard<std::mutex> lock(openBatch_->mutex);
    openBatch_->open = false;
  }
  openBatch_.reset();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), std::move(apply),
      delivery == Delivery::Blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunPresenter::activity(const QString& text) {
  show(Delivery::Queued, [text] {
    Form1& main = win<Form1>();
    main.Label17->setText(text);
    refresh(main);
  });
}

void RunPresenter::networkFolderSilent(const QString& folder, int seconds) {
  // Said from the watch's thread while the run's waits: straight to the window thread, touching
  // nothing the run's thread uses.
  const QString text = RunLines::waitingFor(folder, seconds);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [text] {
        Form1& main = win<Form1>();
        main.Label17->setText(text);
        refresh(main);
      },
      Qt::QueuedConnection);
}

void RunPresenter::destinationsStarted(Destinations destinations) {
  show(Delivery::Queued, [destinations] {
    Form1& main = win<Form1>();
    (destinations == Destinations::Local ? main.Label15 : main.Label16)
        ->setText(QStringLiteral("In Progress"));
    refresh(main);
  });
}

void RunPresenter::destinationsFinished(Destinations destinations) {
  show(Delivery::Queued, [destinations] {
    Form1& main = win<Form1>();
    if (destinations == Destinations::Local) {
      // "Complete" gives way at once to what the settings lines show between runs.
      main.Label15->setText(QStringLiteral("Complete"));
      main.Label15->setText(Form1::enabledText(SessionSettings::isOn(SettingsFile::LocalInstall)));
      main.Label16->setText(Form1::enabledText(SessionSettings::isOn(SettingsFile::NetworkInstall)));
    } else {
      main.Label16->setText(QStringLiteral("Complete"));
    }
    refresh(main);
  });
}

void RunPresenter::archiveBegun() {
  for (int box = 0; box < 7; ++box) changeBox(static_cast<FileType>(box), QString());
}

void RunPresenter::entryRouted(const RoutedEntry& routed) {
  if (routed.type) changeBox(*routed.type, routed.line);
}

// Lines in one step on the window thread, not one step per line.
void RunPresenter::addLines(const QStringList& lines) {
  if (lines.isEmpty()) return;
  show(Delivery::Queued, [lines] { win<Form3>().List1->addItems(lines); });
}

void RunPresenter::sourceEntrySkipped(const QString& name, const QString& why) {
  addLines({RunLines::skipped(name, why)});
}

void RunPresenter::notAnArchive(const QString& name) { addLines({RunLines::notAnArchive(name)}); }

// Warnings reach the status line as well as the list: one read there need not be looked for.
void RunPresenter::packageNeeds(const QString& line) {
  tally_.warning();
  addLines({line});
  activity(line);
}
void RunPresenter::note(const QString& line) { addLines({line}); }

void RunPresenter::archiveKept(const QString& archive, const QString& why) {
  const QString kept = RunLines::kept(archive, why);
  tally_.kept(archive);
  message(kept);
  addLines({kept});
  activity(kept);
}

void RunPresenter::archiveNotInstalled(const QString& archive, const QString& cause) {
  addLines({RunLines::notInstalled(archive, cause)});
}

void RunPresenter::archiveInstalled(const QStringList& lines, const SessionTotals& totals) {
  addLines(lines);
  show(Delivery::Queued, [totals] { UnzipModule::UpdateStatistics(totals); });
}

void RunPresenter::archiveFinished(const QString& archive, const QString&, bool whole, const QString&) {
  tally_.finished(archive, whole);
}

void RunPresenter::archiveStays(const QString& archive, StayReason reason, const QString& cause) {
  tally_.leftInSource(archive);
  // A failed archive step said so in its own message.
  if (reason == StayReason::ChangedDuringRun)
    addLines({RunLines::changedDuringRun(archive)});
  else if (reason != StayReason::StepFailed)
    addLines({RunLines::leftInSource(archive, cause)});
}

void RunPresenter::sourceFolderChanged() {
  show(Delivery::Queued, [] { win<Form1>().File1->refresh(); });
}

void RunPresenter::message(const QString& text) {
  show(Delivery::Blocking, [text] { showMessage(text); });
}

void RunPresenter::cue(Cue cue) {
  if (!pacing_.sounds) return;
  // What the window has still to show comes first; then this thread, not the window's, waits for
  // the cue to end, and the window goes on answering meanwhile.
  QString wave;
  show(Delivery::Blocking, [cue, &wave] {
    wave = cue == Cue::Loading ? modPlaySound::LoadingWave() : modPlaySound::CompleteWave();
  });
  if (!wave.isEmpty()) desktop().playWave(wave, 0);
}

void RunPresenter::pause(int milliseconds) {
  // The worker sleeps; the window goes on painting and answering.
  if (pacing_.pauses) desktop().wait(milliseconds);
}

void RunPresenter::destinationForgotten() {
  show(Delivery::Queued, [] { win<Form5>().Label3->clear(); });
}

void RunPresenter::readmeReady(const QString& file, const QString& folder) {
  show(Delivery::Blocking, [file, folder] { RunFileModule::RunFile(file, folder, 1); });
}

// Each file done is shown; the bar's moves within a file at most ten times a second.
void RunPresenter::runProgress(const RunCount& count) {
  count_ = count;
  if (count.visits > 1) showRunProgress(0);
}

void RunPresenter::showRunProgress(double fraction) {
  if (!clock_.isValid()) clock_.start();
  const int64_t now = clock_.elapsed();
  if (fraction > 0 && runShownMs_ >= 0 && now - runShownMs_ < 100) return;
  runShownMs_ = now;
  // The bar goes over every visit of every pass; the count says the archives, each once.
  const double whole = std::min(1.0, (count_.visited + fraction) / count_.visits);
  const int done = count_.archivesDone, archives = count_.archives;
  show(Delivery::Queued, [done, archives, whole] { win<Form1>().showRunProgress(done, archives, whole); });
}

void RunPresenter::progress(uint64_t done, uint64_t total) {
  if (count_.visits > 1) {
    if (total > 0 && done > 0 && done < total) showRunProgress(static_cast<double>(done) / total);
    return;
  }
  if (!clock_.isValid()) clock_.start();
  const ProgressThrottle::Step step = throttle_.step(done, total, clock_.elapsed());
  if (step == ProgressThrottle::Step::Nothing) return;
  // In thousandths, so that archives over 2 GiB fit the bar's range.
  const int permille = total == 0 ? 0 : static_cast<int>(done * 1000 / total);
  show(Delivery::Queued, [step, permille] {
    QProgressBar* bar = win<Form1>().progressBar;
    bar->setValue(permille);
    bar->setVisible(step == ProgressThrottle::Step::Show);
  });
}

RunPresenter::Pacing pacingFromWindows() {
  return {.pauses = !win<Form5>().skipsPauses(), .sounds = SessionState.SoundsEnabled == True};
}

RunSettings runSettingsFromWindows(const RunRequest& request) {
  const Form1& main = win<Form1>();
  Form5& setup = win<Form5>();
  RunSettings settings;
  settings.start = request.start;
  settings.chosenFile = request.chosenFile;
  settings.listFolder = main.File1->path();
  settings.sourceFolder = SessionState.SourceFolder;
  settings.shownSource = setup.Label2->text();
  settings.installLocal = setup.Check1->isChecked();
  settings.installNetwork = setup.Check2->isChecked();
  settings.localFolder = setup.Label3->text();
  // The destination window is loaded only for a network run, as its loading checks folders.
  if (settings.installNetwork) {
    const QListWidget* list = win<Form4>().List1;
    for (int i = 0; i < list->count(); ++i) settings.networkFolders << list->item(i)->text();
  }
  settings.mode = parseArchiveMode(SessionState.ArchiveMode);
  settings.archiveFolder = SessionState.ArchiveFolder;
  settings.viewText = SessionState.ViewText == True;
  settings.installUmods = SessionState.InstallUmods == True;
  settings.allowPackageVersionChange = setup.Check6->isChecked();
  settings.writeServerPackages = setup.Check8->isChecked();
  settings.redirectFolder = SessionSettings::read(SettingsFile::RedirectFolder);
  settings.networkTimeout = networkTimeoutFrom(SessionSettings::read(SettingsFile::NetworkTimeout));
  return settings;
}
