#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>

// vorlund-install's look at who put a file in a game folder, and the folders its commands work on:
// without folders given, the local and network folders of the settings file.
namespace AddonCommands {

// A line of text, its control characters escaped (names in it may come from archives).
void printLine(std::FILE* stream, const QString& text);
// A line of tab-separated fields on standard output, each escaped.
void printFields(const QStringList& fields);

// The game folders given, or those of the settings; why not in `error` (the settings file cannot be
// read, or names no game folder): a command that finds nothing to work on says so. Game folders on
// servers (ssh:// addresses) stay among them `withServers`; otherwise they are left out, and said.
QStringList gameFolders(const QStringList& given, const QString& settingsFile, QString* error,
                        bool withServers = false);

// How long a network folder may leave the command unanswered: the settings' Network Timeout=.
std::chrono::milliseconds networkTimeout(const QString& settingsFile);

// --owner: the add-on that put each file there. Returns the exit status.
int owners(const QStringList& paths, bool tsv);
// The redirect folder of the settings file (none when it names none, or cannot be read).
QString settingsRedirect(const QString& settingsFile);
// The local game folder of the settings file (none when it names none, or cannot be read).
QString settingsLocalFolder(const QString& settingsFile);

}  // namespace AddonCommands
