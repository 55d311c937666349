#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>

// The hidden names the program gives its own files in a game folder while it works there: staged
// files, folders for archives inside archives, temporary files. Each says who made it
// ("<prefix><host>.<pid>.<n>"), so that a later run can tell a leftover of a run that ended (killed,
// or a power cut) from the work of a run that still goes on, here or on another computer of the LAN.
namespace PrivateNames {

inline const QLatin1String kStaged(".vorlund-staged.");
inline const QLatin1String kInner(".vorlund-inner.");
inline const QLatin1String kTemporary(".vorlund-tmp.");
inline const QLatin1String kLedger(".vorlund-ledger.");        // a ledger written, not yet in place
inline const QLatin1String kNaming(".vorlund-naming.");        // the names a commit is giving
inline const QLatin1String kAdditions(".vorlund-additions.");  // a run's add-ons, not yet in the list
inline const QLatin1String kServerStaged(".vorlund-remote.");  // a file staged in a folder on a server
inline const QLatin1String kServerLock(".vorlund-lock.");      // who holds a game folder on a server

// A new name of that kind, unique in this process.
QString next(const QLatin1String& prefix);
// Whether `info` is one of ours whose run is over: made on this computer by a process that no
// longer exists, or on another computer and untouched for a day.
bool isLeftover(const QFileInfo& info);
// The same for a name of a folder on a server, last changed at `modified`.
bool isLeftover(const QString& name, const QDateTime& modified);

}  // namespace PrivateNames
