#include "run_view/extraction_run.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/install/install_run.h"
#include "engine/numbered_error.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "run_view/run_presenter.h"
#include "session/session_state.h"

namespace InstallModule {
namespace {
// The run the windows show; one at a time.
InstallRun*& activeRun() {
  static InstallRun* run = nullptr;
  return run;
}
std::function<void(const QString&, int)>& givenUpHandler() {
  static std::function<void(const QString&, int)> handler;
  return handler;
}
}  // namespace

std::optional<InstallRun::Progress> RunProgressSoFar() {
  if (InstallRun* run = activeRun()) return run->progressSoFar();
  return std::nullopt;
}

void OnNetworkFolderGivenUp(std::function<void(const QString& folder, int seconds)> handler) {
  givenUpHandler() = std::move(handler);
}

bool RunInProgress() { return activeRun() != nullptr; }

void StopAtNextArchive() {
  if (InstallRun* run = activeRun()) run->requestStop();
}

void RunExtraction(const RunRequest& request) {
  Form1& main = win<Form1>();
  main.Timer1->stop();
  RunPresenter presenter(pacingFromWindows());
  InstallRun run(runSettingsFromWindows(request), win<Form3>().totals(), presenter);
  run.setOnNetworkFolderGivenUp([&main](const QString& folder, int seconds) {
    QMetaObject::invokeMethod(
        &main,
        [folder, seconds] {
          if (givenUpHandler()) givenUpHandler()(folder, seconds);
        },
        Qt::QueuedConnection);
  });
  activeRun() = &run;
  main.showRunGoing(true);

  // The run works on its own thread; this thread keeps the windows painting and answering until
  // the run has ended and every update it queued has been shown.
  std::optional<NumberedError> failure;
  QEventLoop loop;
  std::unique_ptr<QThread> worker(QThread::create([&run, &failure] {
    try {
      run.run();
    } catch (const NumberedError& error) {
      failure = error;
    }
  }));
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  loop.exec();
  worker->wait();
  activeRun() = nullptr;
  main.showRunGoing(false);
  // The status line ends on how the run ended, not on its last step.
  main.Label17->setText(presenter.tally().summary(false));

  // The session goes on from the run's totals, and with the archive folder as its archive step used
  // it (ending in "/"), as the session log names it.
  win<Form3>().keepTotals(run.totals());
  SessionState.ArchiveFolder = run.archiveFolder();
  main.Timer1->start();
  // A close asked for during the run: the run has stopped, shutdown goes on.
  QTimer::singleShot(0, &main, &Form1::runEnded);
  if (!failure) return;
  if (request.start == RunSettings::Start::Drop)
    throw *failure;  // drop intake reports it with the dropped path
  showMessage(unexpectedErrorText(failure->number()));
}

}  // namespace InstallModule
