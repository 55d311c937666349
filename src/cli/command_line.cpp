/*
 * Turns vorlund-install's argument words into an Arguments value, and holds the --help text. parse
 * walks the words once and looks each up in kOptions. A match sets a switch, takes the next word
 * as a value, or records a command word; every other word is a path. It then takes the command's
 * row in kCommands and checks that every option given is one that command takes and that the
 * number of paths fits, leaving the first problem found in `error`. writes reads the same rows, so
 * kCommands is the one place that says which options and how many paths each command has.
 */
#include "cli/command_line.h"

#include <QLatin1Char>
#include <QLatin1String>

namespace CommandLine {
namespace {

// The --help text, returned by usage(). Nothing here is parsed: what parse accepts comes only from
// kOptions and kCommands, so changing an option or command means changing those tables and this
// text alike.
const char* const kUsage =
    "Usage: vorlund-install [--settings FILE] [--dry-run] [--quiet] [--allow-version-change]\n"
    "                       [--reinstall] [--no-package-check] [--server-packages] [--redirect DIR]\n"
    "                       PATH...\n"
    "       vorlund-install [--dry-run] --undo DESTINATION [--no-wait]\n"
    "       vorlund-install [--dry-run] --bring GAMEFOLDER TO...\n"
    "       vorlund-install [--dry-run] --compress FILE... [--to DIR]\n"
    "       vorlund-install [--dry-run] --decompress FILE.uz... [--to DIR]\n"
    "       vorlund-install [--settings FILE] --check [--format tsv] [--redirect DIR] [--ini FILE] "
    "[GAMEFOLDER...]\n"
    "       vorlund-install [--dry-run] --redirect-sync GAMEFOLDER DIR\n"
    "       vorlund-install [--settings FILE] --list [--format tsv] [NAME|ID...] [GAMEFOLDER...]\n"
    "       vorlund-install [--format tsv] --owner PATH...\n"
    "       vorlund-install [--format tsv] --find-games\n"
    "       vorlund-install [--settings FILE] --show-settings\n"
    "       vorlund-install [--settings FILE] [--dry-run] [--force] [--redirect DIR] --uninstall NAME|ID\n"
    "                       [GAMEFOLDER...]\n"
    "       vorlund-install [--settings FILE] [--dry-run] --adopt ARCHIVE [GAMEFOLDER...]\n"
    "       vorlund-install --version\n"
    "Installs Unreal Tournament add-ons as Vorlund's window does, with its settings.\n"
    "\n"
    "  PATH            an archive (installed as a dropped file is) or a folder (every archive in it,\n"
    "                  as \"Extract Files\" does): zip, 7z and rar archives, .uz packages (the\n"
    "                  game's compressed ones), and umod packages when the settings install umods\n"
    "  --settings FILE the settings file to use instead of Vorlund's own vorlund.ini\n"
    "  --dry-run       print what would be installed where, and what would become of each archive;\n"
    "                  write nothing. With --undo, --uninstall, --adopt, --bring, --redirect-sync,\n"
    "                  --compress and --decompress: print what each would do, and write nothing\n"
    "  --quiet, -q     print errors only (no line per entry or archive, no warning, no progress)\n"
    "  --allow-version-change\n"
    "                  let an archive replace an Unreal package by one of another GUID (another\n"
    "                  version); otherwise such an archive is kept, as players and servers holding\n"
    "                  the old one could no longer play together\n"
    "  --reinstall     install an archive again where a game folder lists it with every file as it\n"
    "                  left them (otherwise it is already installed there, and nothing is written)\n"
    "  --no-package-check\n"
    "                  do not read the packages an archive brings (no warnings of what they need,\n"
    "                  no check of their versions)\n"
    "  --server-packages\n"
    "                  write the ServerPackages= lines that the code packages an archive installs\n"
    "                  into a network folder need (clients download them) into the ini the game\n"
    "                  reads there: a new version replaces its family's older line in place, the\n"
    "                  old ini is kept in the run's backup (--undo puts it back), and uninstalling\n"
    "                  the add-on takes the line out again. Without it, the lines are only said;\n"
    "                  with --dry-run, what would be written is said\n"
    "  --check [GAMEFOLDER...]\n"
    "                  read-only, packages found as the game finds them (its search paths, and the\n"
    "                  Paths= of the ini of the build this machine runs: System64/ or SystemARM64/\n"
    "                  UnrealTournament.ini where that build has one, else System's; for the\n"
    "                  settings' local folder with a Linux build, ~/.utpg/System/UnrealTournament.ini\n"
    "                  where there is one; each folder's is named on standard error). Errors: packages\n"
    "                  whose needs their folder does not hold, packages that differ (GUID) between\n"
    "                  the folders, two packages of one name, paths that differ only in letter\n"
    "                  case, damaged packages, and packages a folder lacks that its own packages\n"
    "                  need, localisation files (.int) that are empty or only a byte-order mark,\n"
    "                  Object= lines with an empty Name or of a package not found, ServerPackages=\n"
    "                  and ServerActors= lines of a package the game does not find or written with\n"
    "                  a file ending, ServerPackages of a package clients cannot download. Notes:\n"
    "                  other packages one folder lacks, indented keys in .int files, an .int both\n"
    "                  in System/ and SystemLocalized/, ServerPackages named twice or of a\n"
    "                  server-side only package, GUID differences of\n"
    "                  ServerSideOnly packages, packages on no search path. Without folders, the\n"
    "                  local and network folders of the settings. Exits 0 without errors, 1 with\n"
    "                  some, 2 when a folder is no game folder or holds no package\n"
    "  --format tsv    with --check: one finding per line, tab-separated: kind, folder, package\n"
    "                  path, detail. With --list, --owner and --find-games: one tab-separated line\n"
    "                  per add-on, file or folder\n"
    "  --redirect DIR  for a run: the server's redirect folder of .uz files (instead of the one the\n"
    "                  settings name): every package the run installs that clients may download\n"
    "                  gets DIR/NAME.uz, whole or nothing with the archive's files; the archive\n"
    "                  step waits for those too. Undone by --undo DIR. It may be no game folder,\n"
    "                  nor lie inside or around one.\n"
    "                  With --check: check that folder too: a package clients may download without\n"
    "                  its .uz, a .uz of another version (GUID) or not smaller than its package, one\n"
    "                  that does not decode, letter-case twins (errors), and a .uz of no package (a\n"
    "                  note)\n"
    "  --ini FILE      with --check of one game folder: the ini a server there is started with\n"
    "                  (ucc-bin server ... ini=FILE), read for its search paths and ServerPackages\n"
    "                  lines instead of the game's own\n"
    "  --bring GAMEFOLDER TO...\n"
    "                  make servers whole: copy into each TO folder every package that TO's own\n"
    "                  packages need and GAMEFOLDER holds (and what those need), never replacing a\n"
    "                  package; one install per folder, undone by --undo TO. With --dry-run, list\n"
    "                  the copies only. Exits 1 when some need stays unmet\n"
    "  --redirect-sync GAMEFOLDER DIR\n"
    "                  bring the redirect folder DIR up to GAMEFOLDER: every package the game loads\n"
    "                  there that clients may download gets DIR/NAME.uz where it has none, or one of\n"
    "                  another version (GUID), or one that does not decode; all or none, undone by\n"
    "                  --undo DIR. With --dry-run, list them only\n"
    "  --compress FILE... [--to DIR]\n"
    "                  make FILE.uz of each file as the game's compressor does (for a redirect\n"
    "                  folder), in DIR or beside it; each is decoded again and compared, and none is\n"
    "                  named unless all were made\n"
    "  --decompress FILE.uz... [--to DIR]\n"
    "                  make FILE of each FILE.uz (signature 1234 or 5678), all or none; a file of\n"
    "                  that name with other bytes is never replaced (give the .uz to vorlund-install\n"
    "                  as an archive to install it into a game folder, with a backup)\n"
    "  --list [NAME|ID...] [GAMEFOLDER...]\n"
    "                  the add-ons installed in the game folders (each folder keeps a list of them in\n"
    "                  Vorlund-Backup/ledger.txt): the archive's name, its id (the SHA-1 of its\n"
    "                  bytes), when it was installed, its files, the folders it is in, and the\n"
    "                  add-ons whose packages need its packages. Without folders, the local and\n"
    "                  network folders of the settings. With --format tsv: one tab-separated line\n"
    "                  per add-on. With add-ons named (what is not a folder is a name or id): their\n"
    "                  files, folder by folder: path, size, added or replaced, the add-on whose\n"
    "                  version it replaced and the one that wrote it since\n"
    "  --owner PATH... the add-on that put each file there, as its game folder's list says (the\n"
    "                  nearest folder above it with a list or a System folder), or \"the game's\n"
    "                  own\", or \"not recorded\". Exits 1 when a file is not there or in no game\n"
    "                  folder\n"
    "  --find-games    the Unreal Tournament folders of this machine, and where word of each came\n"
    "                  from: the community installer, Steam (native, Flatpak, Snap), Lutris and\n"
    "                  Heroic. A folder is named only when it holds the game's core packages and a\n"
    "                  build. Exits 1 when none is found\n"
    "  --show-settings the settings file in use, and why that one\n"
    "  --uninstall NAME|ID [GAMEFOLDER...]\n"
    "                  take the add-on (its archive's file name, or its id or its first 8 digits or\n"
    "                  more) out of every folder that lists it, each whole or not at all: a file it\n"
    "                  installed is removed, or what it replaced is put back; one changed since, or\n"
    "                  written later by another add-on, is kept. Refused in a folder where a package\n"
    "                  would then miss a package it needs, in one folder or another (one decision\n"
    "                  for all; --force goes on). Its .uz copies leave the redirect folder too (the\n"
    "                  settings' one, or --redirect DIR): removed, or made again of the version put\n"
    "                  back. With --dry-run, print the plan only. Undone by --undo GAMEFOLDER (and\n"
    "                  --undo DIR)\n"
    "  --force         with --uninstall: go on where packages would miss what they need\n"
    "  --adopt ARCHIVE [GAMEFOLDER...]\n"
    "                  list an archive installed before (by hand, or before Vorlund kept its list) as\n"
    "                  an add-on of each folder where its files are as the archive has them (name,\n"
    "                  size, SHA-1), so that --uninstall can take it out; each file that is not is\n"
    "                  named (exit 1). Undone by --undo GAMEFOLDER\n"
    "  --undo DESTINATION\n"
    "                  undo the newest run, uninstall, adoption, copy or sync recorded in that game\n"
    "                  or redirect folder, and say which: remove what it added, put back what it\n"
    "                  replaced or took away (kept in DESTINATION/Vorlund-Backup), and the list of\n"
    "                  add-ons as it was; only files still as it left them. Waits for a run\n"
    "                  installing there. DESTINATION may be ssh://[USER@]HOST[:PORT]/PATH, a game\n"
    "                  folder on a server\n"
    "  --no-wait       with --undo: exit with 1 instead of waiting for a run installing there\n"
    "  --help, -h      print this text\n"
    "  --version       print the version\n"
    "\n"
    "A network folder of the settings may be a game folder on a server,\n"
    "ssh://[USER@]HOST[:PORT]/PATH, reached with ssh in batch mode ($VORLUND_SSH names\n"
    "another program to run instead, such as a wrapper that adds options)\n"
    "\n"
    "Exit status: 0 when every archive was installed in every destination, 1 when some archive was\n"
    "not (it stays where it was, its archive step included) or another run holds the source folder,\n"
    "2 for a usage error, settings that cannot be read or name no game folder, or a redirect folder\n"
    "that is, or lies inside or around, a game folder; 128 + the signal when INT (Ctrl-C) or TERM\n"
    "stopped a run at the next archive. --undo exits with 1 when the folder holds\n"
    "no backup, the backup holds a symlink or special file, or a file could not be put back (the\n"
    "backup then stays, with what is left to undo).\n";

// An option: a switch, or one followed by a value (kept in `value` of the arguments); `command`
// when it names what the program does rather than how.
struct Option {
  // Matched exactly and case-sensitively. There is no --name=value form: such a word starts with
  // '-', matches no row, and is an unknown option.
  const char* name;
  const char* alias;      // a short form, or none
  // Null for every option that is not a switch.
  bool Arguments::*flag;  // a switch: set to `setTo`
  // The value stored. It is false only for --no-package-check, which clears packageCheck (true by
  // default).
  bool setTo;
  // When set, the word after the option is stored in this member. --format has none and is read by
  // name in parse.
  QString Arguments::*value;  // followed by a value, kept here
  // Non-null for every option that consumes the next word, --format included. parse checks for
  // that word before reading it.
  const char* what;           // what the value is, for the error when it is missing
  bool isCommand;             // it names a command: `command`
  // Read only when isCommand is true; the other rows carry Command::Run as filler.
  Command command;
};

// Searched in order by optionNamed, and each name appears once, so the order does not matter.
// Every command word that takes a value (--undo, --bring, --redirect-sync, --uninstall, --adopt)
// stores it in the one Arguments::value. That works because parse refuses two commands at once.
// --help and --version are switches, not commands.
const Option kOptions[] = {
    {"--settings", nullptr, nullptr, false, &Arguments::settingsFile, "a file", false, Command::Run},
    {"--dry-run", nullptr, &Arguments::dryRun, true, nullptr, nullptr, false, Command::Run},
    {"--quiet", "-q", &Arguments::quiet, true, nullptr, nullptr, false, Command::Run},
    {"--allow-version-change", nullptr, &Arguments::allowVersionChange, true, nullptr, nullptr, false,
     Command::Run},
    {"--reinstall", nullptr, &Arguments::reinstall, true, nullptr, nullptr, false, Command::Run},
    {"--no-package-check", nullptr, &Arguments::packageCheck, false, nullptr, nullptr, false, Command::Run},
    {"--server-packages", nullptr, &Arguments::serverPackages, true, nullptr, nullptr, false, Command::Run},
    {"--redirect", nullptr, nullptr, false, &Arguments::redirect, "a folder", false, Command::Run},
    {"--ini", nullptr, nullptr, false, &Arguments::ini, "a file", false, Command::Run},
    {"--to", nullptr, nullptr, false, &Arguments::to, "a folder", false, Command::Run},
    {"--no-wait", nullptr, &Arguments::noWait, true, nullptr, nullptr, false, Command::Run},
    {"--force", nullptr, &Arguments::force, true, nullptr, nullptr, false, Command::Run},
    {"--format", nullptr, nullptr, false, nullptr, "tsv or text", false, Command::Run},
    {"--undo", nullptr, nullptr, false, &Arguments::value, "a game folder", true, Command::Undo},
    {"--check", nullptr, nullptr, false, nullptr, nullptr, true, Command::Check},
    {"--bring", nullptr, nullptr, false, &Arguments::value, "a game folder", true, Command::Bring},
    {"--redirect-sync", nullptr, nullptr, false, &Arguments::value, "a game folder", true,
     Command::RedirectSync},
    {"--compress", nullptr, nullptr, false, nullptr, nullptr, true, Command::Compress},
    {"--decompress", nullptr, nullptr, false, nullptr, nullptr, true, Command::Decompress},
    {"--list", nullptr, nullptr, false, nullptr, nullptr, true, Command::List},
    {"--uninstall", nullptr, nullptr, false, &Arguments::value, "an add-on's name or id", true,
     Command::Uninstall},
    {"--adopt", nullptr, nullptr, false, &Arguments::value, "an archive", true, Command::Adopt},
    {"--owner", nullptr, nullptr, false, nullptr, nullptr, true, Command::Owner},
    {"--find-games", nullptr, nullptr, false, nullptr, nullptr, true, Command::FindGames},
    {"--show-settings", nullptr, nullptr, false, nullptr, nullptr, true, Command::ShowSettings},
    {"--help", "-h", &Arguments::help, true, nullptr, nullptr, false, Command::Run},
    {"--version", nullptr, &Arguments::version, true, nullptr, nullptr, false, Command::Run},
};

// What a command wants after its own word.
enum class Paths { None, Some, Any, One };

struct CommandRow {
  Command command;
  const char* word;     // its option, or none for a run
  const char* options;  // the options it takes besides --settings, blank-separated
  Paths paths;
  // Empty for Paths::Any rows: their count always fits, so the text is never shown.
  const char* pathsWanted;  // said when the paths do not fit
};

// One row for each Command, checked by parse after all words are read. A command's own value is
// not a path. That is why --undo wants no path and --redirect-sync exactly one: `--redirect-sync
// GAME DIR` leaves value = GAME and paths = [DIR]. Options missing from a row's list are refused
// for that command, --settings excepted.
const CommandRow kCommands[] = {
    {Command::Run, nullptr,
     "--dry-run --quiet --allow-version-change --reinstall --no-package-check --server-packages --redirect",
     Paths::Some, "no archive or folder given"},
    {Command::Undo, "--undo", "--dry-run --no-wait", Paths::None, "--undo takes no archive or folder"},
    {Command::Check, "--check", "--format --redirect --ini", Paths::Any, ""},
    {Command::Bring, "--bring", "--dry-run", Paths::Some,
     "--bring takes a game folder and the game folders to copy into"},
    {Command::RedirectSync, "--redirect-sync", "--dry-run", Paths::One,
     "--redirect-sync takes a game folder and its redirect folder"},
    {Command::Compress, "--compress", "--dry-run --to", Paths::Some, "--compress takes files"},
    {Command::Decompress, "--decompress", "--dry-run --to", Paths::Some, "--decompress takes .uz files"},
    {Command::List, "--list", "--format", Paths::Any, ""},
    {Command::Uninstall, "--uninstall", "--dry-run --force --redirect", Paths::Any, ""},
    {Command::Adopt, "--adopt", "--dry-run", Paths::Any, ""},
    {Command::Owner, "--owner", "--format", Paths::Some, "--owner takes the files to look up"},
    {Command::FindGames, "--find-games", "--format", Paths::None, "--find-games takes no path"},
    {Command::ShowSettings, "--show-settings", "", Paths::None, "--show-settings takes no path"},
};

// Linear search by long name or alias. A null result means the word is no option, which parse
// turns into an error only when the word starts with '-'.
const Option* optionNamed(const QString& word) {
  for (const Option& option : kOptions)
    if (word == QLatin1String(option.name) || (option.alias && word == QLatin1String(option.alias)))
      return &option;
  return nullptr;
}

// Every Command enumerator has a row in kCommands. The fall back to the run's row is reached only
// by a command added to the enum without one.
const CommandRow& rowOf(Command command) {
  for (const CommandRow& row : kCommands)
    if (row.command == command) return row;
  return kCommands[0];
}

// How errors name the command: its word, or "a run" for the row without one, as in "--force does
// not go with a run".
QString shownCommand(const CommandRow& row) {
  return row.word ? QLatin1String(row.word) : QStringLiteral("a run");
}

// Why the options given do not fit the command, or nothing when they do.
QString whyNotTaken(const CommandRow& row, const QStringList& given) {
  // Split on blanks, skipping empty parts, so the blank list of --show-settings takes no option.
  const QStringList takes = QString::fromLatin1(row.options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The first option given that the command does not take decides the error. --settings goes with
  // every command, and --help and --version never reach `given`.
  for (const QString& option : given)
    if (option != QLatin1String("--settings") && !takes.contains(option))
      return option + QStringLiteral(" does not go with ") + shownCommand(row);
  // Only --undo takes --no-wait, so this pair check is reached only by an undo.
  if (given.contains(QStringLiteral("--no-wait")) && given.contains(QStringLiteral("--dry-run")))
    return QStringLiteral("--no-wait does not go with --dry-run (a dry run waits for nothing)");
  // Only a run takes both of these options, so only a run reaches this check.
  if (given.contains(QStringLiteral("--server-packages")) &&
      given.contains(QStringLiteral("--no-package-check")))
    return QStringLiteral(
        "--server-packages does not go with --no-package-check (it reads the packages for the lines they "
        "need)");
  // An empty string means the options fit.
  return {};
}

// Example: `--redirect-sync G` leaves zero paths. That fails Paths::One, and parse sets the row's
// pathsWanted text as the error.
bool pathsFit(Paths wanted, qsizetype count) {
  switch (wanted) {
    case Paths::None:
      return count == 0;
    case Paths::Some:
      return count > 0;
    case Paths::One:
      return count == 1;
    case Paths::Any:
      return true;
  }
  // Reached only for a value outside the four enumerators.
  return true;
}

}  // namespace

QString usage() { return QString::fromUtf8(kUsage); }

// Reads the command's option list in kCommands. The split keeps empty parts, but an empty part
// never equals --dry-run. Check, List, Owner, FindGames and ShowSettings give false; the other
// eight give true.
bool writes(Command command) {
  return QString::fromUtf8(rowOf(command).options)
      .split(QLatin1Char(' '))
      .contains(QStringLiteral("--dry-run"));
}

// Stops at the first error and returns the partly filled arguments with `error` set, so callers
// check `error` before using the rest.
Arguments parse(const QStringList& words) {
  Arguments arguments;
  QStringList given;     // the options that are not commands, by their long name
  QStringList commands;  // the command words given
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words[i];
    // A bare -- ends option parsing: every later word is a path, even one starting with '-'.
    if (word == QLatin1String("--")) {
      arguments.paths << words.mid(i + 1);
      break;
    }
    const Option* option = optionNamed(word);
    // Any unknown word beginning with '-', a lone "-" included, is an error rather than a path. A
    // path that starts with '-' has to follow --.
    if (!option && word.startsWith(QLatin1Char('-'))) {
      arguments.error = QStringLiteral("unknown option ") + word;
      return arguments;
    }
    if (!option) {
      arguments.paths << word;
      continue;
    }
    // Checked before the value is read, so the words[++i] reads below never run past the end.
    // `--undo` as the last word gives "--undo needs a game folder".
    if (option->what && i + 1 >= words.size()) {
      arguments.error = word + QStringLiteral(" needs ") + QLatin1String(option->what);
      return arguments;
    }
    // A switch given twice stores the same value again; a value option given twice keeps the later
    // word.
    if (option->flag) arguments.*(option->flag) = option->setTo;
    // ++i makes the loop skip the value. A value that looks like an option is taken as it stands:
    // `--settings --quiet` makes "--quiet" the settings file.
    if (option->value) arguments.*(option->value) = words[++i];
    // --format has no value member, so its word is read and checked here. `text` clears tsv, so
    // the last --format given wins.
    if (QLatin1String(option->name) == QLatin1String("--format")) {
      const QString format = words[++i];
      if (format != QLatin1String("tsv") && format != QLatin1String("text")) {
        arguments.error = QStringLiteral("--format takes tsv or text");
        return arguments;
      }
      arguments.tsv = format == QLatin1String("tsv");
    }
    // The command's own value was already stored by the value step above. The last command word
    // sets `command`, but two or more are refused after the loop.
    if (option->isCommand) {
      commands << QLatin1String(option->name);
      arguments.command = option->command;
    } else if (option->flag != &Arguments::help && option->flag != &Arguments::version) {
      given << QLatin1String(option->name);
    }
  }
  // With --help or --version set, the command and path checks are skipped: `--help --list --force`
  // returns with no error. An unknown option or missing value met earlier still returned its
  // error.
  if (arguments.help || arguments.version) return arguments;
  // Example: `--list --uninstall X` gives "--list and --uninstall are two commands: give one". A
  // repeated word counts too: `--list --list` is refused the same way.
  if (commands.size() > 1) {
    arguments.error = commands.join(QStringLiteral(" and ")) + QStringLiteral(" are two commands: give one");
    return arguments;
  }
  // With no command word, `command` stays Run, so the run's row applies.
  const CommandRow& row = rowOf(arguments.command);
  // Options are checked before paths, so when both are wrong only the option error is set.
  if (const QString why = whyNotTaken(row, given); !why.isEmpty())
    arguments.error = why;
  else if (!pathsFit(row.paths, arguments.paths.size()))
    arguments.error = QLatin1String(row.pathsWanted);
  return arguments;
}

}  // namespace CommandLine
