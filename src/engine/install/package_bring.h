#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class RunObserver;

// Makes a game folder whole from another: every package that the folder's own packages need
// (and what those need in turn) and that the other folder holds is copied in, found in both as
// the game finds packages. A package of a name the folder already has is never replaced. The copy
// is one install, whole or not at all, with a backup journal that --undo takes back.
namespace PackageBring {

struct Copy {
  QString from;          // the file in the folder it comes from
  QString relativePath;  // where it goes ("Textures/FooTex.utx"), as the routing table places it
  QString neededBy;      // the package of the folder (or one copied before it) that needs it
  uint64_t size = 0;
};

struct Plan {
  QString from;
  QString to;
  std::vector<Copy> copies;
  QStringList missing;  // "Maps/DM-Foo.unr needs XTex": needs that neither folder holds
  QStringList refused;  // packages not copied, and why
};

// What `to` needs that `from` holds. Only reads.
Plan plan(const QString& from, const QString& to);

// Copies what the plan says into its folder, as one install run named `runName`. Returns why it
// could not (nothing of it is then in the folder), or nothing once every copy is in.
QString bring(const Plan& plan, const QString& runName, RunObserver& observer);

}  // namespace PackageBring
