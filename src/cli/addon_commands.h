#pragma once

#include <QString>
#include <QStringList>

// vorlund-install's commands for the add-ons the game folders' ledgers list. Without folders,
// each works on the local and network folders of the settings file. They return the exit status.
namespace AddonCommands {

// The game folders given, or those of the settings; why not in `error` (the settings file cannot be
// read, or names no game folder): a command that finds nothing to work on says so.
QStringList gameFolders(const QStringList& given, const QString& settingsFile, QString* error);

// --list: every add-on, when it was installed, its files, the folders it is in, and the add-ons
// whose packages need its packages; `tsv` prints one tab-separated line per add-on.
int list(const QStringList& folders, bool tsv);
// --uninstall: the add-on out of every folder that lists it, each folder whole or not at all, and
// one decision for all of them: refused in one, it is refused in all (as an install is). `dryRun`
// prints the plan only; `force` goes on where packages would miss what they need.
// `redirect` (none when empty) is the servers' redirect folder: the add-on's .uz copies go too.
int uninstall(const QString& nameOrId, const QStringList& folders, const QString& redirect, bool dryRun,
              bool force);
// The redirect folder of the settings file (none when it names none, or cannot be read).
QString settingsRedirect(const QString& settingsFile);

// --adopt: the archive, installed before the folders had a ledger, recorded in each folder where
// its files are as it has them; what is not is said (exit 1). `dryRun` says what it would record.
int adopt(const QString& archive, const QStringList& folders, bool dryRun);

}  // namespace AddonCommands
