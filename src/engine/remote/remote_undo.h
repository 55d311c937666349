#pragma once

#include <QString>
#include <QStringList>

#include "engine/remote/sftp_session.h"

// Takes back the newest run a RemoteTransaction committed in a game folder on a server, from the
// journal it wrote there first: each file it added is removed and each file it replaced put back,
// but only while the file there is still the one the run left (same size and time); a file changed
// since stays, and is named. The run's folder goes once it is empty.
namespace RemoteUndo {

struct Outcome {
  QString run;       // the run's folder name; none when the folder holds no run
  int removed = 0;   // added files removed
  int restored = 0;  // replaced files put back
  QStringList kept;  // "PATH: why" for each file left as it is
  QString why;       // why nothing could be undone (no connection, a journal that cannot be read)
};

Outcome undoNewest(SftpSession& session, const QString& folder);

// Takes back the commit a run cut short left in the folder (the newest run's journal lines after its
// last whole commit), as undo would, and leaves the journal with its whole commits. Called by a run
// that holds the folder, before it reads anything there; `kept` names what could not be taken back.
Outcome settleCutCommit(SftpSession& session, const QString& folder);

// What undoNewest() would take back, read without changing anything: `removed` and `restored`
// count the files it would remove and put back.
Outcome newest(SftpSession& session, const QString& folder);

}  // namespace RemoteUndo
