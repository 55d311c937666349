#pragma once

#include <QString>

// What a killed operation left in a game folder (or a redirect folder), settled by the next
// operation that writes there before it reads or stages anything: an install whose names a kill
// cut is taken back from its record of names, an uninstall cut halfway is taken back from its
// journal, the ledger's versions left behind take their place or go, and staged files of ended
// runs are removed. Never by deleting a file that holds the only copy of one of the user's or the
// game's: those are put back first.
namespace FolderSettle {

// Settles `folder` (a held folder's root or its path). An uninstall is taken back only while no
// run of ours holds the folder; otherwise the next operation does it. Undo leaves it
// (`uninstalls` false): taking back the newest run is its own work, and what it showed it would do.
void settle(const QString& folder, bool uninstalls = true);

}  // namespace FolderSettle
