// vorlund-install: installs add-on archives from a terminal, with the settings the window uses and
// no display. Meant for LAN servers and scripts.

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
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
#include <map>
#include <memory>

#include "cli/addon_commands.h"
#include "cli/command_line.h"
#include "cli/console_observer.h"
#include "cli/console_runner.h"
#include "cli/progress_line.h"
#include "cli/setup_commands.h"
#include "cli/signal_stop.h"
#include "cli/worker_process.h"
#include "engine/archive/archive_formats.h"
#include "engine/files/folder_listing.h"
#include "engine/files/process_memory.h"
#include "engine/install/install_run.h"
#include "engine/install/redirect_copies.h"
#include "engine/install/run_settings.h"
#include "engine/log/history_log.h"
#include "engine/log/time_zone.h"
#include "engine/numbered_error.h"
#include "engine/ops/adopt_operation.h"
#include "engine/ops/bring_operation.h"
#include "engine/ops/check_operation.h"
#include "engine/ops/list_operation.h"
#include "engine/ops/redirect_sync_operation.h"
#include "engine/ops/undo_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "engine/ops/uz_operation.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {

using CommandLine::Arguments;

constexpr int kInstalled = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

void printText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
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

// How many archive installs the run will make: each archive of the paths, once per destination.
int archiveInstallsOf(const QStringList& paths, const RunSettings& settings) {
  const auto isArchive = [&settings](const QString& name) {
    const ArchiveKind kind = archiveKindOf(name);
    return kind != ArchiveKind::None && (kind != ArchiveKind::Umod || settings.installUmods);
  };
  int archives = 0;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.isDir()) {
      archives += isArchive(path) ? 1 : 0;
      continue;
    }
    try {
      for (const QString& name : readFolderListing(info.absoluteFilePath()).files)
        archives += isArchive(name) ? 1 : 0;
    } catch (const NumberedError&) {
    }
  }
  const int destinations = (settings.installLocal ? 1 : 0) +
                           (settings.installNetwork ? static_cast<int>(settings.networkFolders.size()) : 0);
  return archives * std::max(destinations, 1);
}

// Why any of `folders` is no folder; nothing when all are.
QString whyNotFolders(const QStringList& folders) {
  for (const QString& folder : folders)
    if (!QFileInfo(folder).isDir()) return folder + QStringLiteral(": not a folder");
  return {};
}

ConsoleFormat formatOf(const Arguments& arguments) {
  return arguments.tsv ? ConsoleFormat::Tsv : ConsoleFormat::Text;
}

// Prints why a command cannot start, and returns the usage error's status.
int cannotStart(const QString& why) {
  printText(stderr, QStringLiteral("vorlund-install: ") + why + QLatin1Char('\n'));
  return kUsageError;
}

// The game folders a command works on (those given, or the settings'), or why there are none.
int withGameFolders(const Arguments& arguments, const std::function<int(const QStringList&)>& work) {
  QString error;
  const QStringList folders = AddonCommands::gameFolders(arguments.paths, arguments.settingsFile, &error);
  return error.isEmpty() ? work(folders) : cannotStart(error);
}

int undo(const Arguments& arguments) {
  UndoOperation operation(QFileInfo(arguments.value).absoluteFilePath(), !arguments.noWait);
  return runOperation(operation, arguments.dryRun);
}

int adopt(const Arguments& arguments) {
  return withGameFolders(arguments, [&](const QStringList& folders) {
    AdoptOperation operation({folders, {}}, arguments.value);
    return runOperation(operation, arguments.dryRun);
  });
}

// --list takes game folders and add-ons: what is a folder is a game folder, the rest names add-ons.
int list(const Arguments& arguments) {
  Arguments foldersOnly = arguments;
  foldersOnly.paths.clear();
  QStringList names;
  for (const QString& path : arguments.paths) {
    // An archive's name has no slash: a path that is no folder is a folder mistyped or gone.
    if (!QFileInfo(path).isDir() && path.contains(QLatin1Char('/')))
      return cannotStart(path + QStringLiteral(": not a folder"));
    (QFileInfo(path).isDir() ? foldersOnly.paths : names) << path;
  }
  return withGameFolders(foldersOnly, [&](const QStringList& folders) {
    ListOperation operation(folders, names);
    return runOperation(operation, false, formatOf(arguments));
  });
}

int owner(const Arguments& arguments) { return AddonCommands::owners(arguments.paths, arguments.tsv); }
int findGames(const Arguments& arguments) { return SetupCommands::findGames(arguments.tsv); }
int showSettings(const Arguments& arguments) { return SetupCommands::showSettings(arguments.settingsFile); }

int uninstall(const Arguments& arguments) {
  return withGameFolders(arguments, [&](const QStringList& folders) {
    // The settings' redirect folder serves the settings' folders; one given serves the folders given.
    const QString redirect = !arguments.redirect.isEmpty() ? QFileInfo(arguments.redirect).absoluteFilePath()
                             : arguments.paths.isEmpty()
                                 ? AddonCommands::settingsRedirect(arguments.settingsFile)
                                 : QString();
    if (const QString why = RedirectCopies::whyNotARedirect(redirect, folders); !why.isEmpty())
      return cannotStart(why);
    UninstallOperation operation({folders, redirect}, arguments.value, arguments.force);
    return runOperation(operation, arguments.dryRun);
  });
}

// --check: the game folders given (or the settings'), and the redirect folder given.
int check(const Arguments& arguments) {
  return withGameFolders(arguments, [&](const QStringList& folders) {
    QStringList absolute;
    for (const QString& folder : folders) absolute << QFileInfo(folder).absoluteFilePath();
    const QString redirect =
        arguments.redirect.isEmpty() ? QString() : QFileInfo(arguments.redirect).absoluteFilePath();
    CheckOperation operation({absolute, redirect});
    return runOperation(operation, false, formatOf(arguments));
  });
}
int bring(const Arguments& arguments) {
  if (const QString why = whyNotFolders(QStringList(arguments.paths) << arguments.value); !why.isEmpty())
    return cannotStart(why);
  QStringList to;
  for (const QString& folder : arguments.paths) to << QFileInfo(folder).absoluteFilePath();
  BringOperation operation(QFileInfo(arguments.value).absoluteFilePath(), to);
  return runOperation(operation, arguments.dryRun);
}

int redirectSync(const Arguments& arguments) {
  const QString game = arguments.value, redirect = arguments.paths.first();
  if (const QString why = whyNotFolders({game, redirect}); !why.isEmpty()) return cannotStart(why);
  if (const QString why = RedirectCopies::whyNotARedirect(redirect, {game}); !why.isEmpty())
    return cannotStart(why);
  RedirectSyncOperation operation(QFileInfo(game).absoluteFilePath(), QFileInfo(redirect).absoluteFilePath());
  return runOperation(operation, arguments.dryRun);
}

int convertUz(const Arguments& arguments, UzOperation::Direction direction) {
  if (!arguments.to.isEmpty() && !QFileInfo(arguments.to).isDir())
    return cannotStart(arguments.to + QStringLiteral(": not a folder"));
  UzOperation operation(direction, arguments.paths, arguments.to);
  return runOperation(operation, arguments.dryRun);
}
int compress(const Arguments& arguments) { return convertUz(arguments, UzOperation::Direction::Compress); }
int decompress(const Arguments& arguments) {
  return convertUz(arguments, UzOperation::Direction::Decompress);
}

int install(const Arguments& arguments);

// What each command runs.
const std::map<CommandLine::Command, int (*)(const Arguments&)> kRunners = {
    {CommandLine::Command::Run, install},
    {CommandLine::Command::Undo, undo},
    {CommandLine::Command::Check, check},
    {CommandLine::Command::Bring, bring},
    {CommandLine::Command::RedirectSync, redirectSync},
    {CommandLine::Command::Compress, compress},
    {CommandLine::Command::Decompress, decompress},
    {CommandLine::Command::List, list},
    {CommandLine::Command::Uninstall, uninstall},
    {CommandLine::Command::Adopt, adopt},
    {CommandLine::Command::Owner, owner},
    {CommandLine::Command::FindGames, findGames},
    {CommandLine::Command::ShowSettings, showSettings},
};

// A run: the archives of the paths into the settings' destinations.
int install(const Arguments& arguments) {
  // From here on Ctrl-C stops the run cleanly, however early it comes.
  SignalStop::catchEarly();
  const QString settingsPath =
      arguments.settingsFile.isEmpty() ? SettingsFile::filePath() : arguments.settingsFile;
  const QString settingsNotice =
      arguments.settingsFile.isEmpty() ? SettingsFile::fallbackNotice() : QString();
  if (!settingsNotice.isEmpty() && !arguments.quiet)
    printText(stderr, QStringLiteral("vorlund-install: ") + settingsNotice + QLatin1Char('\n'));
  const QFileInfo settingsInfo(settingsPath);
  if (!settingsInfo.isFile() || !settingsInfo.isReadable()) {
    printText(stderr, QStringLiteral("vorlund-install: cannot read the settings file ") + settingsPath +
                          QStringLiteral(" (set Vorlund up in its window first, or give --settings)\n"));
    return kUsageError;
  }
  INITool store;
  store.setFileName(settingsInfo.absoluteFilePath());
  RunSettings base = runSettingsFromFile(store);
  if (!base.installLocal && !base.installNetwork) {
    printText(stderr,
              QStringLiteral("vorlund-install: ") + settingsPath +
                  QStringLiteral(" turns off both local and network installation: nothing to install to\n"));
    return kUsageError;
  }
  // Nobody is at the screen to read a readme. Umod packages are installed by the run itself, as
  // the settings say.
  base.viewText = false;
  base.dryRun = arguments.dryRun;
  if (arguments.allowVersionChange) base.allowPackageVersionChange = true;
  base.reinstall = arguments.reinstall;
  base.checkPackages = arguments.packageCheck;
  // Only the benchmark turns the lists of add-ons off, to print what they cost.
  if (qEnvironmentVariable("VORLUND_BENCH_LIST_ADDONS") == QLatin1String("off")) base.listAddons = false;
  if (!arguments.redirect.isEmpty()) base.redirectFolder = QFileInfo(arguments.redirect).absoluteFilePath();
  {
    QStringList gameFolders;
    if (base.installLocal) gameFolders << base.localFolder;
    if (base.installNetwork) gameFolders += base.networkFolders;
    if (const QString why = RedirectCopies::whyNotARedirect(base.redirectFolder, gameFolders);
        !why.isEmpty()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + why + QStringLiteral(": nothing installed\n"));
      return kUsageError;
    }
  }

  // A run into network folders works in a child process, which may outlast its own end (see
  // WorkerProcess); the parent hands the shell its exit status.
  const int giveUpChannel = base.installNetwork && !base.networkFolders.isEmpty() && !base.dryRun
                                ? WorkerProcess::startWorker()
                                : -1;
  // Made in the worker, where the run goes on: Ctrl-C and TERM stop it at the next archive. A
  // reader of its output that went away (a pipe closed, the parent killed) must not end it in the
  // middle of an archive: its lines are then lost, not the run.
  std::signal(SIGPIPE, SIG_IGN);
  SignalStop stop;
  ConsoleObserver console(stdout, stderr);
  console.setQuiet(arguments.quiet);
  console.setDryRun(base.dryRun);
  // A live line of how far the run is, on a terminal only.
  std::unique_ptr<ProgressLine> progress;
  if (!arguments.quiet && ::isatty(::fileno(stderr)))
    progress = std::make_unique<ProgressLine>(stderr, archiveInstallsOf(arguments.paths, base));
  console.setProgressLine(progress.get());
  const auto reportLogFailure = [&console](const QString& text) { console.message(text); };
  if (!base.dryRun) HistoryLog::appendDuringRun(HistoryLog::sessionStartLines(), reportLogFailure);

  SessionTotals totals;
  // The log names the archive folder as the window does: with its "/" once an archive step ran.
  QString archiveFolder = base.archiveFolder;
  for (const QString& path : arguments.paths) {
    if (stop.signal() != 0) break;
    const QFileInfo info(path);
    // Only regular files are archives; a FIFO or a device is never opened.
    if (!info.exists() || (!info.isDir() && !info.isFile())) {
      console.error(path + QStringLiteral(": not a file or folder"));
      continue;
    }
    const ArchiveKind kind = archiveKindOf(path);
    if (info.isFile() && (kind == ArchiveKind::None || (kind == ArchiveKind::Umod && !base.installUmods))) {
      console.error(path +
                    QString::fromUtf8(kind == ArchiveKind::Umod
                                          ? ": a umod package, and the settings do not install umods"
                                          : ": not an archive Vorlund installs (zip, 7z, rar, umod, uz)"));
      continue;
    }
    InstallRun run(settingsForPath(base, info), totals, console);
    // A network folder silent past the timeout: the run waits in a call nothing can end, so the
    // program ends here, the log written, the archives not installed everywhere left where they are.
    run.setOnNetworkFolderGivenUp([&](const QString& folder, int seconds) {
      console.error(
          QStringLiteral("gave up the network folder %1: it has not answered for %2 s; the archives "
                         "not installed there stay in the source folder, and the next run cleans "
                         "what this one left there")
              .arg(folder)
              .arg(seconds));
      console.finish();
      const InstallRun::Progress soFar = run.progressSoFar();
      const QString folderUsed =
          soFar.archiveFolder.endsWith(QLatin1Char('/')) ? soFar.archiveFolder : archiveFolder;
      HistoryLog::appendDuringRun(
          HistoryLog::sessionEndLines(soFar.totals.filesUnzipped != 0, base.mode, folderUsed,
                                      base.shownSource, soFar.totals.archiveSteps != 0),
          reportLogFailure);
      std::fflush(nullptr);
      WorkerProcess::sendExitStatus(giveUpChannel, kSomeFailed);
      std::_Exit(kSomeFailed);
    });
    stop.watch(&run);
    try {
      run.run();
    } catch (const NumberedError& error) {
      console.error(path + QStringLiteral(": ") + error.description());
    }
    stop.watch(nullptr);
    totals = run.totals();
    if (run.archiveFolder().endsWith(QLatin1Char('/'))) archiveFolder = run.archiveFolder();
  }

  if (stop.signal() != 0)
    console.error(
        QStringLiteral("stopped (%1): the archives not yet installed everywhere stay where they were")
            .arg(QString::fromLocal8Bit(::strsignal(stop.signal()))));
  if (!arguments.quiet) console.message(console.summary());
  console.finish();
  if (!base.dryRun)
    HistoryLog::appendDuringRun(
        HistoryLog::sessionEndLines(totals.filesUnzipped != 0, base.mode, archiveFolder, base.shownSource,
                                    totals.archiveSteps != 0),
        reportLogFailure);
  if (stop.signal() != 0) return 128 + stop.signal();
  return console.anyFailed() ? kSomeFailed : kInstalled;
}

}  // namespace

int main(int argc, char* argv[]) {
  ProcessMemory::keepFreedBuffers();
  readTimeZoneOnce();
  QCoreApplication app(argc, argv);
  const Arguments arguments = CommandLine::parse(app.arguments().mid(1));
  if (arguments.help) {
    printText(stdout, CommandLine::usage());
    return kInstalled;
  }
  if (arguments.version) {
    printText(stdout, QStringLiteral("vorlund-install %1\n").arg(QStringLiteral(VORLUND_VERSION)));
    return kInstalled;
  }
  if (!arguments.error.isEmpty()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + arguments.error +
                          QStringLiteral("\nTry 'vorlund-install --help' for more information.\n"));
    return kUsageError;
  }
  // INT or TERM that comes before a command that writes has begun still stops it cleanly.
  if (CommandLine::writes(arguments.command) && !arguments.dryRun) SignalStop::catchEarly();
  return kRunners.at(arguments.command)(arguments);
}
