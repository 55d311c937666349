#pragma once

#include "engine/install/game_search.h"

// The first start's help in finding the game: while no local game folder is set, the game folders
// this machine holds are offered, and the one the user picks becomes the local game folder, as the
// destination window's Assign Folder makes it.
namespace GameOffer {

// Offers the game folders found in `places`, when no local game folder is set and some are found.
void offerFoundGames(const GameSearch::Places& places);

}  // namespace GameOffer
