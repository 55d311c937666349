#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The Unreal Tournament folders of this machine, found where the common installs leave word of
// them: the community installer's folder and desktop entries, Steam's libraries (native, Flatpak
// and Snap), Lutris' and Heroic's lists of games. A folder is offered only when it holds the game's
// core packages and a build (GameLayout::whyNotAGame). Reads only.
namespace GameSearch {

// Where to look: the user's home and XDG folders.
struct Places {
  QString home;
  QString dataHome;    // $XDG_DATA_HOME, or ~/.local/share
  QString configHome;  // $XDG_CONFIG_HOME, or ~/.config
  static Places ofThisUser();
};

struct Found {
  QString folder;       // the game folder, without links
  QStringList sources;  // where word of it came from: "Steam (…/libraryfolders.vdf)", …
  QString builds;       // GameLayout::describe()
};

std::vector<Found> find(const Places& places);

}  // namespace GameSearch
