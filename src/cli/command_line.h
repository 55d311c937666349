#pragma once

#include <QString>
#include <QStringList>

// vorlund-install's command line as a table: each command (a run when none is named), the options
// it takes and the paths it wants. An option the command does not take, two commands at once, or
// paths it does not want are a usage error, said in one line.
namespace CommandLine {

enum class Command {
  Run,
  Undo,
  Check,
  Bring,
  RedirectSync,
  Compress,
  Decompress,
  List,
  Uninstall,
  Adopt,
  Owner,
  FindGames,
  ShowSettings
};

struct Arguments {
  Command command = Command::Run;
  bool help = false;
  bool version = false;
  QString settingsFile;
  bool dryRun = false;
  bool allowVersionChange = false;
  bool reinstall = false;  // install an archive again over its own unchanged files
  bool packageCheck = true;
  bool serverPackages = false;  // write the ServerPackages lines a server's new packages need
  bool quiet = false;
  bool tsv = false;     // findings and lists as tab-separated lines
  bool noWait = false;  // undo does not wait for a run installing there
  bool force = false;   // uninstall where packages would miss what they need
  QString redirect;     // the redirect folder of .uz files (run, check, uninstall)
  QString ini;          // check: the ini a server in the one game folder is started with (ini=FILE)
  QString to;           // where --compress and --decompress write (beside each file when empty)
  QString value;        // the command's own value: --undo's folder, --bring's and --redirect-sync's
                        // game folder, --uninstall's add-on, --adopt's archive
  QStringList paths;
  QString error;  // set when the arguments are not understood
};

Arguments parse(const QStringList& words);

// Whether the command writes: each that does takes --dry-run.
bool writes(Command command);

// The text of --help.
QString usage();

}  // namespace CommandLine
