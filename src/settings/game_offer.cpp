/*
 * Offers the game folders a search finds, but only while no destination folder is set. The folder
 * the user picks is stored in the session record, the setup window's Label3 and the settings file,
 * the same three places Assign Folder writes. The destination window's game folder label is
 * refreshed only if that window is already loaded.
 */
#include "settings/game_offer.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <vector>

#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "session/session_settings.h"
#include "session/session_state.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

namespace GameOffer {

void offerFoundGames(const GameSearch::Places& places) {
  if (!SessionState.DestinationFolder.isEmpty()) return;
  const std::vector<GameSearch::Found> found = GameSearch::find(places);
  if (found.empty()) return;
  QStringList items;
  for (const GameSearch::Found& game : found)
    items << game.folder + QStringLiteral("  (") + game.builds + QStringLiteral("; from ") +
                 game.sources.first() + QLatin1Char(')');
  // Each row shows the folder, its builds and the first of its sources, such as "/games/ut  (…;
  // from …)".
  const int chosen = desktop().chooseItem(
      QStringLiteral("Vorlund"),
      QStringLiteral("Unreal Tournament is installed here. Install add-ons into this folder?\n"
                     "(Setup's STEP 2 changes it at any time.)"),
      items);
  // A negative index, or one past the list, chooses nothing and leaves everything unset.
  if (chosen < 0 || chosen >= static_cast<int>(found.size())) return;
  const QString folder = found[static_cast<size_t>(chosen)].folder;
  SessionState.DestinationFolder = folder;
  Form5& setup = win<Form5>();
  setup.Label3->setText(folder);
  SessionSettings::write(SettingsFile::LocalGameFolder, folder);
  // Checking isLoaded first avoids loading the destination window just to refresh a label.
  if (isLoaded<Form4>()) win<Form4>().showGameFolder();
  // A first start has both installs off: the folder chosen is meant to receive add-ons.
  if (!setup.Check1->isChecked() && !setup.Check2->isChecked()) {
    setup.Check1->setChecked(true);
    SessionSettings::write(SettingsFile::LocalInstall, true);
    win<Form1>().Label15->setText(Form1::enabledText(true));
  }
}

}  // namespace GameOffer
