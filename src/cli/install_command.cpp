#include "cli/install_command.h"

#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "cli/console_observer.h"
#include "cli/progress_line.h"
#include "cli/signal_stop.h"
#include "cli/worker_process.h"
#include "engine/archive/archive_formats.h"
#include "engine/files/folder_listing.h"
#include "engine/install/install_run.h"
#include "engine/install/redirect_copies.h"
#include "engine/install/run_settings.h"
#include "engine/log/history_log.h"
#include "engine/numbered_error.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {

using CommandLine::Arguments;

constexpr int kInstalled = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

void printError(const QString& text) {
  const QByteArray bytes = (QStringLiteral("vorlund-install: ") + text + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// The settings for one PATH: a folder is a batch run over its files, a file a run like a drop.
RunSettings settingsForPath(RunSettings settings, const QFileInfo& path) {
  if (path.isDir()) {
    settings.start = RunSettings::Start::Batch;
    settings.listFolder = path.absoluteFilePath();
    settings.sourceFolder = settings.listFolder;
    settings.shownSource = settings.listFolder;
  } else {
    settings.start = RunSettings::Start::Drop;
    settings.chosenFile = path.absoluteFilePath();
  }
  return settings;
}

bool isInstalledArchive(const QString& name, const RunSettings& settings) {
  const ArchiveKind kind = archiveKindOf(name);
  return kind != ArchiveKind::None && (kind != ArchiveKind::Umod || settings.installUmods);
}

// How many archive installs the run will make: each archive of the paths, once per destination.
int archiveInstallsOf(const QStringList& paths, const RunSettings& settings) {
  int archives = 0;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.isDir()) {
      archives += isInstalledArchive(path, settings) ? 1 : 0;
      continue;
    }
    try {
      for (const QString& name : readFolderListing(info.absoluteFilePath()).files)
        archives += isInstalledArchive(name, settings) ? 1 : 0;
    } catch (const NumberedError&) {
    }
  }
  const int destinations = (settings.installLocal ? 1 : 0) +
                           (settings.installNetwork ? static_cast<int>(settings.networkFolders.size()) : 0);
  return archives * std::max(destinations, 1);
}

// The run's settings: the settings file's, with what the arguments change; none, with why, when
// the file cannot be read or names nowhere to install to.
std::optional<RunSettings> runSettingsFor(const Arguments& arguments, QString* why) {
  const QString settingsPath =
      arguments.settingsFile.isEmpty() ? SettingsFile::filePath() : arguments.settingsFile;
  const QString settingsNotice =
      arguments.settingsFile.isEmpty() ? SettingsFile::fallbackNotice() : QString();
  if (!settingsNotice.isEmpty() && !arguments.quiet) printError(settingsNotice);
  const QFileInfo settingsInfo(settingsPath);
  if (!settingsInfo.isFile() || !settingsInfo.isReadable()) {
    *why = QStringLiteral("cannot read the settings file ") + settingsPath +
           QStringLiteral(" (set Vorlund up in its window first, or give --settings)");
    return std::nullopt;
  }
  INITool store;
  store.setFileName(settingsInfo.absoluteFilePath());
  RunSettings settings = runSettingsFromFile(store);
  if (!settings.installLocal && !settings.installNetwork) {
    *why = settingsPath +
           QStringLiteral(" turns off both local and network installation: nothing to install to");
    return std::nullopt;
  }
  // Nobody is at the screen to read a readme. Umod packages are installed by the run itself, as
  // the settings say.
  settings.viewText = false;
  settings.dryRun = arguments.dryRun;
  if (arguments.allowVersionChange) settings.allowPackageVersionChange = true;
  settings.reinstall = arguments.reinstall;
  settings.checkPackages = arguments.packageCheck;
  if (arguments.serverPackages) settings.writeServerPackages = true;
  // Only the benchmark turns the lists of add-ons off, to print what they cost.
  if (qEnvironmentVariable("VORLUND_BENCH_LIST_ADDONS") == QLatin1String("off")) settings.listAddons = false;
  settings.sshProgram = InstallCommand::sshProgram();
  if (!arguments.redirect.isEmpty())
    settings.redirectFolder = QFileInfo(arguments.redirect).absoluteFilePath();
  QStringList gameFolders;
  if (settings.installLocal) gameFolders << settings.localFolder;
  if (settings.installNetwork) gameFolders += settings.networkFolders;
  if (const QString clash = RedirectCopies::whyNotARedirect(settings.redirectFolder, gameFolders);
      !clash.isEmpty()) {
    *why = clash + QStringLiteral(": nothing installed");
    return std::nullopt;
  }
  return settings;
}

// Why a path given is not installed: no file or folder to read, or a file of no archive kind the
// run installs. Nothing when it is.
QString whyNotInstalled(const QString& path, const RunSettings& settings) {
  const QFileInfo info(path);
  // Only regular files are archives; a FIFO or a device is never opened.
  if (!info.exists() || (!info.isDir() && !info.isFile()))
    return path + QStringLiteral(": not a file or folder");
  if (!info.isFile() || isInstalledArchive(path, settings)) return {};
  return path + QString::fromUtf8(archiveKindOf(path) == ArchiveKind::Umod
                                      ? ": a umod package, and the settings do not install umods"
                                      : ": not an archive Vorlund installs (zip, 7z, rar, umod, uz)");
}

// One terminal session: a run per path given, one after another, with the totals and the archive
// folder carried from each to the next, and the session's start and end in the history log.
class TerminalSession {
 public:
  TerminalSession(const Arguments& arguments, RunSettings settings, int giveUpChannel)
      : arguments_(arguments),
        settings_(std::move(settings)),
        giveUpChannel_(giveUpChannel),
        archiveFolder_(settings_.archiveFolder) {
    console_.setQuiet(arguments.quiet);
    console_.setDryRun(settings_.dryRun);
    // A live line of how far the run is, on a terminal only.
    if (!arguments.quiet && ::isatty(::fileno(stderr)))
      progress_ = std::make_unique<ProgressLine>(stderr, archiveInstallsOf(arguments.paths, settings_));
    console_.setProgressLine(progress_.get());
  }

  int run() {
    if (!settings_.dryRun) HistoryLog::appendDuringRun(HistoryLog::sessionStartLines(), logFailure());
    for (const QString& path : arguments_.paths) {
      if (stop_.signal() != 0) break;
      if (const QString why = whyNotInstalled(path, settings_); !why.isEmpty()) {
        console_.error(why);
        continue;
      }
      installPath(path);
    }
    return end();
  }

 private:
  std::function<void(const QString&)> logFailure() {
    return [this](const QString& text) { console_.message(text); };
  }

  void writeSessionEnd(const SessionTotals& totals, const QString& archiveFolder) {
    HistoryLog::appendDuringRun(
        HistoryLog::sessionEndLines(totals.filesUnzipped != 0, settings_.mode, archiveFolder,
                                    settings_.shownSource, totals.archiveSteps != 0),
        logFailure());
  }

  void installPath(const QString& path) {
    InstallRun run(settingsForPath(settings_, QFileInfo(path)), totals_, console_);
    run.setOnNetworkFolderGivenUp(
        [this, &run](const QString& folder, int seconds) { giveUp(run, folder, seconds); });
    stop_.watch(&run);
    try {
      run.run();
    } catch (const NumberedError& error) {
      console_.error(path + QStringLiteral(": ") + error.description());
    }
    stop_.watch(nullptr);
    totals_ = run.totals();
    // The log names the archive folder as the window does: with its "/" once an archive step ran.
    if (run.archiveFolder().endsWith(QLatin1Char('/'))) archiveFolder_ = run.archiveFolder();
  }

  // A network folder silent past the timeout: the run waits in a call nothing can end, so the
  // program ends here, the log written, the archives not installed everywhere left where they are.
  [[noreturn]] void giveUp(const InstallRun& run, const QString& folder, int seconds) {
    console_.error(QStringLiteral("gave up the network folder %1: it has not answered for %2 s; the archives "
                                  "not installed there stay in the source folder, and the next run cleans "
                                  "what this one left there")
                       .arg(folder)
                       .arg(seconds));
    console_.finish();
    const InstallRun::Progress soFar = run.progressSoFar();
    writeSessionEnd(soFar.totals,
                    soFar.archiveFolder.endsWith(QLatin1Char('/')) ? soFar.archiveFolder : archiveFolder_);
    std::fflush(nullptr);
    WorkerProcess::sendExitStatus(giveUpChannel_, kSomeFailed);
    std::_Exit(kSomeFailed);
  }

  int end() {
    if (stop_.signal() != 0)
      console_.error(
          QStringLiteral("stopped (%1): the archives not yet installed everywhere stay where they were")
              .arg(QString::fromLocal8Bit(::strsignal(stop_.signal()))));
    if (!arguments_.quiet) console_.message(console_.summary());
    console_.finish();
    if (!settings_.dryRun) writeSessionEnd(totals_, archiveFolder_);
    if (stop_.signal() != 0) return 128 + stop_.signal();
    return console_.anyFailed() ? kSomeFailed : kInstalled;
  }

  const Arguments& arguments_;
  const RunSettings settings_;
  const int giveUpChannel_;
  // Ctrl-C and TERM stop the run under way at its next archive.
  SignalStop stop_;
  ConsoleObserver console_{stdout, stderr};
  std::unique_ptr<ProgressLine> progress_;
  SessionTotals totals_;
  QString archiveFolder_;
};

}  // namespace

namespace InstallCommand {

QString sshProgram() {
  const QString wrapper = qEnvironmentVariable("VORLUND_SSH");
  return wrapper.isEmpty() ? QStringLiteral("ssh") : wrapper;
}

int run(const Arguments& arguments) {
  // From here on Ctrl-C stops the run cleanly, however early it comes.
  SignalStop::catchEarly();
  QString why;
  const std::optional<RunSettings> settings = runSettingsFor(arguments, &why);
  if (!settings) {
    printError(why);
    return kUsageError;
  }
  // A run into network folders works in a child process, which may outlast its own end (see
  // WorkerProcess); the parent hands the shell its exit status.
  const int giveUpChannel =
      settings->installNetwork && !settings->networkFolders.isEmpty() && !settings->dryRun
          ? WorkerProcess::startWorker()
          : -1;
  // Made in the worker, where the run goes on. A reader of its output that went away (a pipe
  // closed, the parent killed) must not end it in the middle of an archive: its lines are then
  // lost, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  return TerminalSession(arguments, *settings, giveUpChannel).run();
}

}  // namespace InstallCommand
