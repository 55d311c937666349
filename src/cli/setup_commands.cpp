/*
 * Prints what this machine holds for vorlund-install: the game folders found in this user's
 * places, with the sources that named each, and the settings file in use with the reason it was
 * chosen. findGames writes each folder either as one row of fields or as a heading line with
 * indented "from" lines, and returns 1 when no folder was found. showSettings always returns 0.
 */
#include "cli/setup_commands.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <vector>

#include "cli/addon_commands.h"
#include "engine/install/game_search.h"
#include "engine/settings/settings_file.h"

namespace {
using AddonCommands::printLine;
}  // namespace

namespace SetupCommands {

int findGames(bool tsv) {
  const std::vector<GameSearch::Found> found = GameSearch::find(GameSearch::Places::ofThisUser());
  for (const GameSearch::Found& game : found) {
    if (tsv) {
      // One row per game: the folder, its sources joined with ';', then its builds.
      AddonCommands::printFields({game.folder, game.sources.join(QLatin1Char(';')), game.builds});
      continue;
    }
    printLine(stdout, game.folder + QStringLiteral("  (") + game.builds + QLatin1Char(')'));
    for (const QString& source : game.sources) printLine(stdout, QStringLiteral("  from ") + source);
  }
  // The not-found message goes to standard error, so standard output stays empty.
  if (found.empty())
    printLine(stderr,
              QStringLiteral("vorlund-install: no Unreal Tournament folder found (give the game folder "
                             "in the window's Setup, or to the commands that take one)"));
  return found.empty() ? 1 : 0;
}

int showSettings(const QString& givenFile) {
  // A file given by the user is made absolute, and its reason is fixed as "given with --settings".
  const SettingsFile::Location location =
      givenFile.isEmpty() ? SettingsFile::location()
                          : SettingsFile::Location{QFileInfo(givenFile).absoluteFilePath(),
                                                   QStringLiteral("given with --settings")};
  printLine(stdout, location.file);
  printLine(stdout, QStringLiteral("  ") + location.why);
  // A missing settings file is only noted here; the status stays 0.
  if (!QFileInfo::exists(location.file))
    printLine(stdout, QStringLiteral("  not made yet: the window's Setup makes it with the first choice"));
  return 0;
}

}  // namespace SetupCommands
