// vorlund-install: installs add-on archives from a terminal, with the settings the window uses and
// no display. Meant for LAN servers and scripts.

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/addon_commands.h"
#include "cli/console_observer.h"
#include "cli/console_runner.h"
#include "cli/progress_line.h"
#include "cli/signal_stop.h"
#include "cli/worker_process.h"
#include "engine/archive/archive_formats.h"
#include "engine/archive/entry_names.h"
#include "engine/archive/uz_files.h"
#include "engine/files/folder_listing.h"
#include "engine/files/process_memory.h"
#include "engine/install/backup_journal.h"
#include "engine/install/install_run.h"
#include "engine/install/package_bring.h"
#include "engine/install/redirect_copies.h"
#include "engine/install/redirect_sync.h"
#include "engine/install/run_settings.h"
#include "engine/log/history_log.h"
#include "engine/log/time_zone.h"
#include "engine/numbered_error.h"
#include "engine/ops/adopt_operation.h"
#include "engine/ops/undo_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "engine/package/package_check.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/settings_file.h"

namespace {

constexpr int kInstalled = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

const char* const kUsage =
    "Usage: vorlund-install [--settings FILE] [--dry-run] [--quiet] [--allow-version-change]\n"
    "                       [--reinstall] [--no-package-check] [--redirect DIR] PATH...\n"
    "       vorlund-install [--dry-run] --undo DESTINATION [--no-wait]\n"
    "       vorlund-install [--dry-run] --bring GAMEFOLDER TO...\n"
    "       vorlund-install [--dry-run] --compress FILE... [--to DIR]\n"
    "       vorlund-install [--dry-run] --decompress FILE.uz... [--to DIR]\n"
    "       vorlund-install [--settings FILE] --check [--format tsv] [--redirect DIR] [GAMEFOLDER...]\n"
    "       vorlund-install [--dry-run] --redirect-sync GAMEFOLDER DIR\n"
    "       vorlund-install [--settings FILE] --list [--format tsv] [GAMEFOLDER...]\n"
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
    "  --check [GAMEFOLDER...]\n"
    "                  read-only, packages found as the game finds them (its search paths, and the\n"
    "                  Paths= of the folder's own System/UnrealTournament.ini). Errors: packages\n"
    "                  whose needs their folder does not hold, packages that differ (GUID) between\n"
    "                  the folders, two packages of one name, paths that differ only in letter\n"
    "                  case, damaged packages, and packages a folder lacks that its own packages\n"
    "                  need. Notes: other packages one folder lacks, GUID differences of\n"
    "                  ServerSideOnly packages, packages on no search path. Without folders, the\n"
    "                  local and network folders of the settings. Exits 0 without errors, 1 with\n"
    "                  some, 2 when a folder is no game folder or holds no package\n"
    "  --format tsv    with --check: one finding per line, tab-separated: kind, folder, package\n"
    "                  path, detail\n"
    "  --redirect DIR  for a run: the server's redirect folder of .uz files (instead of the one the\n"
    "                  settings name): every package the run installs that clients may download\n"
    "                  gets DIR/NAME.uz, whole or nothing with the archive's files; the archive\n"
    "                  step waits for those too. Undone by --undo DIR. It may be no game folder,\n"
    "                  nor lie inside or around one.\n"
    "                  With --check: check that folder too: a package clients may download without\n"
    "                  its .uz, a .uz of another version (GUID) or not smaller than its package, one\n"
    "                  that does not decode, letter-case twins (errors), and a .uz of no package (a\n"
    "                  note)\n"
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
    "  --list [GAMEFOLDER...]\n"
    "                  the add-ons installed in the game folders (each folder keeps a list of them in\n"
    "                  Vorlund-Backup/ledger.txt): the archive's name, its id (the SHA-1 of its\n"
    "                  bytes), when it was installed, its files, the folders it is in, and the\n"
    "                  add-ons whose packages need its packages. Without folders, the local and\n"
    "                  network folders of the settings. With --format tsv: one tab-separated line\n"
    "                  per add-on\n"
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
    "                  installing there\n"
    "  --no-wait       with --undo: exit with 1 instead of waiting for a run installing there\n"
    "  --help, -h      print this text\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 when every archive was installed in every destination, 1 when some archive was\n"
    "not (it stays where it was, its archive step included) or another run holds the source folder,\n"
    "2 for a usage error, settings that cannot be read or name no game folder, or a redirect folder\n"
    "that is, or lies inside or around, a game folder; 128 + the signal when INT (Ctrl-C) or TERM\n"
    "stopped a run at the next archive. --undo exits with 1 when the folder holds\n"
    "no backup, the backup holds a symlink or special file, or a file could not be put back (the\n"
    "backup then stays, with what is left to undo).\n";

struct Arguments {
  QString settingsFile;
  bool dryRun = false;
  bool help = false;
  bool version = false;
  bool allowVersionChange = false;
  bool reinstall = false;  // install an archive again over its own unchanged files
  bool packageCheck = true;
  bool quiet = false;
  bool check = false;       // the paths are game folders to check
  bool tsv = false;         // findings as tab-separated lines
  QString undo;             // the destination whose newest run is undone
  QString bring;            // the game folder that packages are copied from into the paths
  QString redirectSync;     // the game folder whose redirect folder (the path) is brought up to it
  bool compress = false;    // the paths are packages to make .uz files of
  bool decompress = false;  // the paths are .uz files to make packages of
  QString to;               // where those go (beside each file when empty)
  QString redirect;         // with --check: the redirect folder of .uz files to check too
  bool noWait = false;      // undo does not wait for a run installing there
  bool list = false;        // the paths are game folders whose add-ons are listed
  QString uninstall;        // the add-on taken out of the game folders (the paths)
  bool force = false;       // uninstall where packages would miss what they need
  QString adopt;            // the archive recorded as an add-on of the game folders (the paths)
  QStringList paths;
  QString error;  // set when the arguments are not understood
};

// The options followed by a value, and what that value is.
struct ValueOption {
  const char* name;
  QString Arguments::*value;
  const char* what;
};
const ValueOption kValueOptions[] = {
    {"--settings", &Arguments::settingsFile, "a file"},
    {"--redirect", &Arguments::redirect, "a folder"},
    {"--to", &Arguments::to, "a folder"},
    {"--bring", &Arguments::bring, "a game folder"},
    {"--redirect-sync", &Arguments::redirectSync, "a game folder"},
    {"--undo", &Arguments::undo, "a game folder"},
    {"--uninstall", &Arguments::uninstall, "an add-on's name or id"},
    {"--adopt", &Arguments::adopt, "an archive"},
};
const ValueOption* valueOption(const QString& word) {
  for (const ValueOption& option : kValueOptions)
    if (word == QLatin1String(option.name)) return &option;
  return nullptr;
}

Arguments parseArguments(const QStringList& words) {
  Arguments arguments;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words[i];
    if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
      arguments.help = true;
    } else if (word == QLatin1String("--version")) {
      arguments.version = true;
    } else if (word == QLatin1String("--dry-run")) {
      arguments.dryRun = true;
    } else if (word == QLatin1String("--allow-version-change")) {
      arguments.allowVersionChange = true;
    } else if (word == QLatin1String("--reinstall")) {
      arguments.reinstall = true;
    } else if (word == QLatin1String("--quiet") || word == QLatin1String("-q")) {
      arguments.quiet = true;
    } else if (word == QLatin1String("--no-package-check")) {
      arguments.packageCheck = false;
    } else if (word == QLatin1String("--no-wait")) {
      arguments.noWait = true;
    } else if (word == QLatin1String("--check")) {
      arguments.check = true;
    } else if (word == QLatin1String("--list")) {
      arguments.list = true;
    } else if (word == QLatin1String("--force")) {
      arguments.force = true;
    } else if (word == QLatin1String("--format")) {
      if (i + 1 >= words.size() ||
          (words[i + 1] != QLatin1String("tsv") && words[i + 1] != QLatin1String("text"))) {
        arguments.error = QStringLiteral("--format takes tsv or text");
        return arguments;
      }
      arguments.tsv = words[++i] == QLatin1String("tsv");
    } else if (word == QLatin1String("--compress")) {
      arguments.compress = true;
    } else if (word == QLatin1String("--decompress")) {
      arguments.decompress = true;
    } else if (const ValueOption* option = valueOption(word)) {
      if (i + 1 >= words.size()) {
        arguments.error = word + QStringLiteral(" needs ") + QLatin1String(option->what);
        return arguments;
      }
      arguments.*(option->value) = words[++i];
    } else if (word == QLatin1String("--")) {
      arguments.paths << words.mid(i + 1);
      break;
    } else if (word.startsWith(QLatin1Char('-'))) {
      arguments.error = QStringLiteral("unknown option ") + word;
      return arguments;
    } else {
      arguments.paths << word;
    }
  }
  const int ledgerCommands = (arguments.list ? 1 : 0) + (arguments.uninstall.isEmpty() ? 0 : 1) +
                             (arguments.adopt.isEmpty() ? 0 : 1);
  const bool ledgerCommand = ledgerCommands > 0;
  if (ledgerCommand &&
      (ledgerCommands > 1 || arguments.check || !arguments.undo.isEmpty() || !arguments.bring.isEmpty() ||
       arguments.compress || arguments.decompress || !arguments.redirectSync.isEmpty() ||
       (!arguments.redirect.isEmpty() && arguments.uninstall.isEmpty()) ||
       (arguments.list && arguments.dryRun)))
    arguments.error = QStringLiteral(
        "--list, --uninstall or --adopt takes game folders only (--uninstall a redirect folder too)");
  else if (arguments.force && arguments.uninstall.isEmpty())
    arguments.error = QStringLiteral("--force goes with --uninstall");
  else if (!arguments.undo.isEmpty() && !arguments.paths.isEmpty())
    arguments.error = QStringLiteral("--undo takes no archive or folder");
  else if (arguments.check && (!arguments.undo.isEmpty() || arguments.dryRun))
    arguments.error = QStringLiteral("--check takes game folders only");
  else if (!arguments.bring.isEmpty() &&
           (arguments.check || !arguments.undo.isEmpty() || arguments.paths.isEmpty()))
    arguments.error = QStringLiteral("--bring takes a game folder and the game folders to copy into");
  else if ((arguments.compress || arguments.decompress) &&
           (arguments.compress == arguments.decompress || arguments.check || !arguments.bring.isEmpty() ||
            !arguments.undo.isEmpty() || arguments.paths.isEmpty()))
    arguments.error = QStringLiteral("--compress or --decompress takes files only");
  else if (!arguments.to.isEmpty() && !arguments.compress && !arguments.decompress)
    arguments.error = QStringLiteral("--to goes with --compress or --decompress");
  else if (!arguments.redirectSync.isEmpty() &&
           (arguments.check || !arguments.undo.isEmpty() || !arguments.bring.isEmpty() ||
            arguments.compress || arguments.decompress || !arguments.redirect.isEmpty() ||
            arguments.paths.size() != 1))
    arguments.error = QStringLiteral("--redirect-sync takes a game folder and its redirect folder");
  else if (!arguments.redirect.isEmpty() && (!arguments.undo.isEmpty() || !arguments.bring.isEmpty() ||
                                             arguments.compress || arguments.decompress))
    arguments.error = QStringLiteral("--redirect goes with --check, --uninstall or a run");
  else if (arguments.tsv && !arguments.check && !arguments.list)
    arguments.error = QStringLiteral("--format goes with --check or --list");
  else if ((arguments.reinstall || arguments.allowVersionChange || !arguments.packageCheck) &&
           (arguments.check || ledgerCommand || !arguments.undo.isEmpty() || !arguments.bring.isEmpty() ||
            !arguments.redirectSync.isEmpty() || arguments.compress || arguments.decompress))
    arguments.error =
        QStringLiteral("--reinstall, --allow-version-change and --no-package-check go with a run");
  else if (arguments.noWait && (arguments.undo.isEmpty() || arguments.dryRun))
    arguments.error = QStringLiteral("--no-wait goes with --undo (a dry run waits for nothing)");
  else if (!arguments.help && !arguments.version && !arguments.check && !ledgerCommand &&
           arguments.undo.isEmpty() && arguments.paths.isEmpty())
    arguments.error = QStringLiteral("no archive or folder given");
  return arguments;
}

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

// Checks the packages of game folders (or the settings' local and network folders) and prints
// each finding.
int checkGameFolders(const QStringList& given, const QString& settingsFile, bool tsv,
                     const QString& redirect) {
  QString error;
  const QStringList folders = AddonCommands::gameFolders(given, settingsFile, &error);
  if (!error.isEmpty()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + error + QLatin1Char('\n'));
    return kUsageError;
  }
  for (const QString& folder : folders) {
    if (!QFileInfo(folder).isDir()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": not a folder\n"));
      return kUsageError;
    }
    if (const QString why = PackageCheck::whyUnreadable(folder); !why.isEmpty()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + EntryNames::escaped(why) + QLatin1Char('\n'));
      return kUsageError;
    }
  }
  QStringList absolute;
  for (const QString& folder : folders) absolute << QFileInfo(folder).absoluteFilePath();
  if (!redirect.isEmpty() && !QFileInfo(redirect).isDir()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + redirect + QStringLiteral(": not a folder\n"));
    return kUsageError;
  }
  if (const QString why = RedirectCopies::whyNotARedirect(redirect, absolute); !why.isEmpty()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + why + QLatin1Char('\n'));
    return kUsageError;
  }
  const PackageCheck::Report report = PackageCheck::check(
      absolute, {}, redirect.isEmpty() ? QString() : QFileInfo(redirect).absoluteFilePath());
  const QStringList lines = tsv ? report.tsvLines() : report.textLines();
  // Names in the findings come from folders others filled: no control character reaches the
  // terminal (the tab-separated lines have theirs escaped field by field).
  for (const QString& line : lines)
    printText(stdout, (tsv ? line : EntryNames::escaped(line)) + QLatin1Char('\n'));
  if (report.unusable()) return kUsageError;
  if (!tsv && !report.findings.empty())
    printText(stderr, QStringLiteral("vorlund-install: %1 error(s), %2 note(s)\n")
                          .arg(report.errors())
                          .arg(report.notes()));
  return report.errors() > 0 ? kSomeFailed : kInstalled;
}

// Makes .uz files of packages, or packages of .uz files, all of them or none, and names each made.
int convertUz(const QStringList& files, const QString& to, bool compress, bool dryRun) {
  if (!to.isEmpty() && !QFileInfo(to).isDir()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + to + QStringLiteral(": not a folder\n"));
    return kUsageError;
  }
  if (dryRun) {
    int status = kInstalled;
    for (const UzFiles::Target& target : UzFiles::targets(files, to, compress)) {
      if (!target.why.isEmpty()) {
        printText(stderr,
                  QStringLiteral("vorlund-install: ") + EntryNames::escaped(target.why) + QLatin1Char('\n'));
        status = kSomeFailed;
        continue;
      }
      printText(stdout, EntryNames::escaped(QStringLiteral("  ") + target.from + QStringLiteral(" -> ") +
                                            target.path +
                                            (!target.exists ? QString()
                                             : compress     ? QStringLiteral(" (replaces the file there)")
                                                        : QStringLiteral(" (refused unless the file there "
                                                                         "has the same bytes)"))) +
                            QLatin1Char('\n'));
    }
    return status;
  }
  const UzFiles::Result result = compress ? UzFiles::compress(files, to) : UzFiles::decompress(files, to);
  for (const QString& note : result.notes)
    printText(stderr, QStringLiteral("vorlund-install: ") + EntryNames::escaped(note) + QLatin1Char('\n'));
  if (!result.why.isEmpty()) {
    printText(stderr, QStringLiteral("vorlund-install: nothing written: ") + EntryNames::escaped(result.why) +
                          QLatin1Char('\n'));
    return kSomeFailed;
  }
  for (const QString& file : result.written) printText(stdout, EntryNames::escaped(file) + QLatin1Char('\n'));
  return kInstalled;
}

// Copies into each folder of `folders` the packages its own packages need that `from` holds, and
// says what it copied (or with --dry-run would copy), and what stays missing.
int bringPackages(const QString& from, const QStringList& folders, bool dryRun) {
  const QStringList all = QStringList(folders) << from;
  for (const QString& folder : all)
    if (!QFileInfo(folder).isDir()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": not a folder\n"));
      return kUsageError;
    }
  ConsoleObserver console(stdout, stderr);
  const QString source = QFileInfo(from).absoluteFilePath();
  const QString runName = BackupJournal::newRunName();
  bool whole = true;
  for (const QString& folder : folders) {
    const PackageBring::Plan plan = PackageBring::plan(source, QFileInfo(folder).absoluteFilePath());
    const QString why = dryRun ? QString() : PackageBring::bring(plan, runName, console);
    if (!why.isEmpty()) {
      console.error(plan.to + QStringLiteral(": nothing copied: ") + why);
      whole = false;
      continue;
    }
    // Each copy is named once it is in (or, in a dry run, would be).
    for (const PackageBring::Copy& copy : plan.copies)
      printText(stdout,
                EntryNames::escaped(QStringLiteral("  ") + copy.from + QStringLiteral(" -> ") + plan.to +
                                    QLatin1Char('/') + copy.relativePath + QStringLiteral(" (needed by ") +
                                    copy.neededBy + QLatin1Char(')')) +
                    QLatin1Char('\n'));
    printText(stdout, EntryNames::escaped(plan.to + (dryRun ? QStringLiteral(": would copy %1 package(s)")
                                                            : QStringLiteral(": copied %1 package(s)"))
                                                        .arg(plan.copies.size())) +
                          QLatin1Char('\n'));
    for (const QString& line : plan.refused + plan.missing) {
      console.message(plan.to + QStringLiteral(": ") + line +
                      (plan.missing.contains(line)
                           ? QStringLiteral(", which ") + source + QStringLiteral(" lacks too")
                           : QString()));
      whole = false;
    }
  }
  return whole ? kInstalled : kSomeFailed;
}

// Brings a redirect folder up to its game folder and says what it wrote (or, dry, would write).
int syncRedirect(const QString& gameFolder, const QString& redirect, bool dryRun) {
  for (const QString& folder : {gameFolder, redirect})
    if (!QFileInfo(folder).isDir()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + folder + QStringLiteral(": not a folder\n"));
      return kUsageError;
    }
  if (const QString why = RedirectCopies::whyNotARedirect(redirect, {gameFolder}); !why.isEmpty()) {
    printText(stderr, QStringLiteral("vorlund-install: ") + why + QLatin1Char('\n'));
    return kUsageError;
  }
  const RedirectSync::Plan plan =
      RedirectSync::plan(QFileInfo(gameFolder).absoluteFilePath(), QFileInfo(redirect).absoluteFilePath());
  if (dryRun) {
    if (!plan.why.isEmpty()) {
      printText(stderr,
                QStringLiteral("vorlund-install: ") + EntryNames::escaped(plan.why) + QLatin1Char('\n'));
      return kSomeFailed;
    }
    for (size_t i = 0; i < plan.packages.size(); ++i)
      printText(stdout, EntryNames::escaped(
                            QStringLiteral("  ") + plan.redirect + QLatin1Char('/') +
                            QFileInfo(plan.packages[i].relativePath).fileName() + QStringLiteral(".uz (") +
                            plan.reasons.value(static_cast<qsizetype>(i)) + QLatin1Char(')')) +
                            QLatin1Char('\n'));
    printText(stdout,
              EntryNames::escaped(plan.redirect +
                                  QStringLiteral(": would write %1 .uz file(s)").arg(plan.packages.size())) +
                  QLatin1Char('\n'));
    return kInstalled;
  }
  const RedirectCopies::Outcome done = RedirectSync::sync(plan, BackupJournal::newRunName());
  for (const QString& note : done.notes)
    printText(stderr, QStringLiteral("vorlund-install: ") + EntryNames::escaped(note) + QLatin1Char('\n'));
  if (!done.whole) {
    printText(stderr, QStringLiteral("vorlund-install: ") + plan.redirect +
                          QStringLiteral(": nothing written: ") + EntryNames::escaped(done.cause) +
                          QLatin1Char('\n'));
    return kSomeFailed;
  }
  for (const RedirectCopies::Copy& copy : done.named)
    printText(stdout, EntryNames::escaped(QStringLiteral("  ") + copy.target) + QLatin1Char('\n'));
  printText(stdout, EntryNames::escaped(plan.redirect +
                                        QStringLiteral(": wrote %1 .uz file(s)").arg(done.named.size())) +
                        QLatin1Char('\n'));
  return kInstalled;
}

}  // namespace

int main(int argc, char* argv[]) {
  ProcessMemory::keepFreedBuffers();
  readTimeZoneOnce();
  QCoreApplication app(argc, argv);
  const Arguments arguments = parseArguments(app.arguments().mid(1));
  if (arguments.help) {
    printText(stdout, QString::fromUtf8(kUsage));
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
  if (!arguments.undo.isEmpty()) {
    UndoOperation undo(QFileInfo(arguments.undo).absoluteFilePath(), !arguments.noWait);
    return runOperation(undo, arguments.dryRun);
  }
  if (arguments.list || !arguments.uninstall.isEmpty() || !arguments.adopt.isEmpty()) {
    QString error;
    const QStringList folders = AddonCommands::gameFolders(arguments.paths, arguments.settingsFile, &error);
    if (!error.isEmpty()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + error + QLatin1Char('\n'));
      return kUsageError;
    }
    if (!arguments.adopt.isEmpty()) {
      AdoptOperation adopt({folders, {}}, arguments.adopt);
      return runOperation(adopt, arguments.dryRun);
    }
    if (arguments.list) return AddonCommands::list(folders, arguments.tsv);
    // The settings' redirect folder serves the settings' folders; one given serves the folders given.
    const QString redirect = !arguments.redirect.isEmpty() ? QFileInfo(arguments.redirect).absoluteFilePath()
                             : arguments.paths.isEmpty()
                                 ? AddonCommands::settingsRedirect(arguments.settingsFile)
                                 : QString();
    if (const QString why = RedirectCopies::whyNotARedirect(redirect, folders); !why.isEmpty()) {
      printText(stderr, QStringLiteral("vorlund-install: ") + why + QLatin1Char('\n'));
      return kUsageError;
    }
    UninstallOperation uninstall({folders, redirect}, arguments.uninstall, arguments.force);
    return runOperation(uninstall, arguments.dryRun);
  }
  if (arguments.check)
    return checkGameFolders(arguments.paths, arguments.settingsFile, arguments.tsv, arguments.redirect);
  if (!arguments.bring.isEmpty()) return bringPackages(arguments.bring, arguments.paths, arguments.dryRun);
  if (!arguments.redirectSync.isEmpty())
    return syncRedirect(arguments.redirectSync, arguments.paths.first(), arguments.dryRun);
  if (arguments.compress || arguments.decompress)
    return convertUz(arguments.paths, arguments.to, arguments.compress, arguments.dryRun);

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
  // Made in the worker, where the run goes on: Ctrl-C and TERM stop it at the next archive.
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
  console.finish();
  if (!base.dryRun)
    HistoryLog::appendDuringRun(
        HistoryLog::sessionEndLines(totals.filesUnzipped != 0, base.mode, archiveFolder, base.shownSource,
                                    totals.archiveSteps != 0),
        reportLogFailure);
  if (stop.signal() != 0) return 128 + stop.signal();
  return console.anyFailed() ? kSomeFailed : kInstalled;
}
