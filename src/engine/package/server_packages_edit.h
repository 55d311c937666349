#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The ServerPackages= lines of a server's ini kept with its add-ons: the packages clients must
// download are listed there, and mutators rename their package on nearly every release
// (InstaGibPlus9 → InstaGibPlus_v11, MapVoteLA12 → MapVoteLA13), so an update replaces the old name
// where it stands, keeping the clients' download order. The ini keeps every other byte: its
// encoding (8-bit, UTF-8, UTF-16 with its byte-order mark), its line ends and the order and bytes of
// every line not changed.
namespace ServerPackagesEdit {

// A package's family: its name without a trailing version token ("InstaGibPlus9",
// "InstaGibPlus_v11" → "InstaGibPlus"; "MapVoteLA13" → "MapVoteLA"; "UTPureRC7E" → "UTPure"); the
// name itself when it has none.
QString familyOf(const QString& name);

struct Change {
  QString package;   // the name the line will hold (for a line taken out: the name it holds)
  QString replaced;  // the entry it replaces (of the same family), or none: a line added
  int line = 0;      // the replaced line (or the one taken out), from 1
  bool remove = false;
};

// What the ServerPackages= lines of [Engine.GameEngine] in `iniText` lack for `packages`: each
// one not listed replaces the first line of its family, or is added after the last line.
std::vector<Change> plan(const QString& iniText, const QStringList& packages);

// Taking out the ServerPackages= lines of [Engine.GameEngine] in `iniText` that name one of
// `packages` (letter case aside), each line whole with its end.
std::vector<Change> removal(const QString& iniText, const QStringList& packages);

// The ini's bytes with `changes` made; none when `bytes` are no text it can keep whole.
QByteArray apply(const QByteArray& bytes, const std::vector<Change>& changes);

// The ini's text as `plan` reads it.
QString textOf(const QByteArray& bytes);

// Where else `gameFolder`'s own files name `token` (an old package name) as a whole word: the inis
// and launch scripts of its System folders (ServerActors= lines, map-vote configs, ?Mutator= in
// a start line), as "System64/UnrealTournament.ini line 58". Only read: an admin edits those.
QStringList linesNaming(const QString& gameFolder, const QString& token);

// A map vote that writes ServerPackages itself at every map change, from its own config
// (bOverrideServerPackages=True): an edit of the game's ini would be lost there.
struct Override {
  QString file;          // below the game folder ("System/MVE_Config.ini")
  int line = 0;          // the switch's line, from 1
  int packagesLine = 0;  // its MainServerPackages= line, or 0 when it has none
  QString packages;      // what that line lists
  // Whether its MainServerPackages= names `package` already.
  bool names(const QString& package) const;
  // "the map vote writes ServerPackages at every map change (System/MVE_Config.ini line 3:
  // bOverrideServerPackages=True): add MyMutator to its MainServerPackages= (line 4) instead"
  QString advice(const QString& package) const;
};
std::optional<Override> overrideIn(const QString& gameFolder);

// "ServerPackages=InstaGibPlus9 (line 57) -> ServerPackages=InstaGibPlus_v11",
// "+ ServerPackages=InstaGibPlusAssets_v2", or "- ServerPackages=InstaGibPlus9 (line 57)".
QString describe(const Change& change);

}  // namespace ServerPackagesEdit
