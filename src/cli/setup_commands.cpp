#include "cli/setup_commands.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLatin1Char>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/install/game_search.h"
#include "engine/settings/settings_file.h"

namespace {
void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = EntryNames::escaped(text).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}
}  // namespace

namespace SetupCommands {

int findGames(bool tsv) {
  const std::vector<GameSearch::Found> found = GameSearch::find(GameSearch::Places::ofThisUser());
  for (const GameSearch::Found& game : found) {
    if (tsv) {
      QStringList fields;
      for (const QString& field : {game.folder, game.sources.join(QLatin1Char(';')), game.builds})
        fields << EntryNames::escaped(field);
      const QByteArray bytes = fields.join(QLatin1Char('\t')).toLocal8Bit() + '\n';
      std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
      continue;
    }
    print(stdout, game.folder + QStringLiteral("  (") + game.builds + QLatin1Char(')'));
    for (const QString& source : game.sources) print(stdout, QStringLiteral("  from ") + source);
  }
  if (found.empty())
    print(stderr, QStringLiteral("vorlund-install: no Unreal Tournament folder found (give the game folder "
                                 "in the window's Setup, or to the commands that take one)"));
  return found.empty() ? 1 : 0;
}

int showSettings(const QString& givenFile) {
  const SettingsFile::Location location =
      givenFile.isEmpty() ? SettingsFile::location()
                          : SettingsFile::Location{QFileInfo(givenFile).absoluteFilePath(),
                                                   QStringLiteral("given with --settings")};
  print(stdout, location.file);
  print(stdout, QStringLiteral("  ") + location.why);
  if (!QFileInfo::exists(location.file))
    print(stdout, QStringLiteral("  not made yet: the window's Setup makes it with the first choice"));
  return 0;
}

}  // namespace SetupCommands
