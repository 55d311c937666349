// vorlund-install: installs add-on archives from a terminal, with the settings the window uses and
// no display. Meant for LAN servers and scripts.

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <map>

#include "cli/addon_commands.h"
#include "cli/command_line.h"
#include "cli/command_watch.h"
#include "cli/console_runner.h"
#include "cli/install_command.h"
#include "cli/setup_commands.h"
#include "cli/signal_stop.h"
#include "engine/files/process_memory.h"
#include "engine/install/redirect_copies.h"
#include "engine/log/time_zone.h"
#include "engine/ops/adopt_operation.h"
#include "engine/ops/bring_operation.h"
#include "engine/ops/check_operation.h"
#include "engine/ops/list_operation.h"
#include "engine/ops/redirect_sync_operation.h"
#include "engine/ops/server_undo_operation.h"
#include "engine/ops/undo_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "engine/ops/uz_operation.h"
#include "engine/package/game_layout.h"
#include "engine/remote/sftp_session.h"
#include "engine/remote/ssh_address.h"

namespace {

using CommandLine::Arguments;

constexpr int kInstalled = 0;
constexpr int kUsageError = 2;
// How long a server may leave --undo unanswered before it is given up.
constexpr int kServerTimeoutSeconds = 60;

void printText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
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
int withGameFolders(const Arguments& arguments, const std::function<int(const QStringList&)>& work,
                    bool withServers = false) {
  QString error;
  const QStringList folders =
      AddonCommands::gameFolders(arguments.paths, arguments.settingsFile, &error, withServers);
  if (!error.isEmpty()) return cannotStart(error);
  // A folder on a share whose server went silent is given up in time, whatever the command waits in.
  return CommandWatch::run(folders, AddonCommands::networkTimeout(arguments.settingsFile),
                           [&] { return work(folders); });
}

int undo(const Arguments& arguments) {
  if (SshAddress::looksLikeOne(arguments.value)) {
    ServerUndoOperation operation(arguments.value, InstallCommand::sshProgram(), kServerTimeoutSeconds);
    return runOperation(operation, arguments.dryRun);
  }
  UndoOperation operation(QFileInfo(arguments.value).absoluteFilePath(), !arguments.noWait);
  return runOperation(operation, arguments.dryRun);
}

int adopt(const Arguments& arguments) {
  return withGameFolders(arguments, [&](const QStringList& folders) {
    AdoptOperation operation({folders, {}, {}}, arguments.value);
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
    const bool folder = QFileInfo(path).isDir() || SshAddress::looksLikeOne(path);
    if (!folder && path.contains(QLatin1Char('/')))
      return cannotStart(path + QStringLiteral(": not a folder"));
    (folder ? foldersOnly.paths : names) << path;
  }
  SftpSession::Options servers;
  servers.sshProgram = InstallCommand::sshProgram();
  servers.timeoutSeconds = kServerTimeoutSeconds;
  return withGameFolders(
      foldersOnly,
      [&](const QStringList& folders) {
        ListOperation operation(folders, names, servers);
        return runOperation(operation, false, formatOf(arguments));
      },
      true);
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
    UninstallOperation operation({folders, redirect, {}}, arguments.value, arguments.force);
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
    QHash<QString, QString> inis;
    if (!arguments.ini.isEmpty()) {
      if (absolute.size() != 1)
        return cannotStart(QStringLiteral("--ini names the ini of one game folder: give that folder alone"));
      // The file the user names is the one to read, a link to it too.
      const QFileInfo ini(arguments.ini);
      inis.insert(absolute.first(), ini.exists() ? ini.canonicalFilePath() : ini.absoluteFilePath());
    } else if (arguments.paths.isEmpty()) {
      // The settings' local folder is the user's client: on Linux it may read its preference ini.
      const QString local = AddonCommands::settingsLocalFolder(arguments.settingsFile);
      if (const QString client = GameLayout::clientIniOf(local);
          !client.isEmpty() && absolute.contains(local))
        inis.insert(local, client);
    }
    CheckOperation operation({absolute, redirect, inis});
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

// What each command runs.
const std::map<CommandLine::Command, int (*)(const Arguments&)> kRunners = {
    {CommandLine::Command::Run, InstallCommand::run},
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
