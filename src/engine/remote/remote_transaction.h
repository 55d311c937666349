#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/remote/sftp_session.h"

// Files put into a game folder on a server whole or not at all, as a commit on a disk is: each is
// written beside its place under a staged name and flushed; only once all are there does the
// commit name them. It writes the run's journal on the server first
// (Vorlund-Backup/<run>/journal.txt, "added PATH" and "replaced PATH" lines, each with the size and
// time of the file the run leaves there, and a line "named" once they all have their names; the
// commits of one run add to one journal), keeps every file it
// replaces in that run's folder, and then names the staged files. A file is replaced in one step where the
// server offers posix-rename; elsewhere the file there is first moved into the backup (never deleted), then
// the staged one named. A commit that fails halfway takes back what it had named.
class RemoteTransaction {
 public:
  RemoteTransaction(SftpSession& session, QString folder, QString runName);
  ~RemoteTransaction();
  RemoteTransaction(const RemoteTransaction&) = delete;
  RemoteTransaction& operator=(const RemoteTransaction&) = delete;

  // Stages the local file `source` for `relativePath` below the folder (its folders made where
  // missing). Returns why not.
  QString stage(const QString& relativePath, const QString& source);
  // The same for a file of `bytes`.
  QString stageBytes(const QString& relativePath, const QByteArray& bytes);
  // Names every staged file. Returns why not; the folder is then as it was.
  QString commit();
  // Removes what was staged and not named.
  void drop();

  // Removes from a folder of the server, listed as `entries`, the files an ended run staged there
  // (one of this computer's processes that is gone, or another computer's a day old). Returns the
  // entries that remain.
  static QList<SftpSession::Entry> removeLeftovers(SftpSession& session, const QString& folder,
                                                   const QList<SftpSession::Entry>& entries);

 private:
  struct File {
    QString relative;  // below the folder
    QString staged;    // the staged file's path on the server
    bool replaces = false;
    uint64_t size = 0;
    uint32_t modified = 0;
    bool named = false;
    bool backedUp = false;   // the file it replaces is in the backup
    bool keptAside = false;  // moved there, not linked: its place was free until this one was named
    // It takes the place of a file an earlier commit of this run named there: the run's backup
    // already holds what was there before the run, and the earlier file is only the run's own.
    bool overRunsOwn = false;
    QString aside;  // where that earlier file waits while this one is named (no posix-rename)
  };
  QString path(const QString& relative) const { return folder_ + QLatin1Char('/') + relative; }
  QString backupPath(const QString& relative) const;
  QString makeFolders(const QString& relativeFolder);
  QString stageFrom(const QString& relativePath, QIODevice& in);
  QString writeJournal();
  QString addToJournal(uint64_t offset, const QByteArray& text);
  QString keepReplaced(File& file);
  QString setRunsOwnAside(File& file);
  QString name(File& file);
  void takeBack();
  QString failed(const QString& what, const SftpSession::Status& status) const;

  SftpSession& session_;
  const QString folder_;
  const QString runName_;
  std::vector<File> files_;
  QStringList madeFolders_;
  uint64_t journalSize_ = 0;     // the run's journal before this commit's lines
  uint64_t journalAdded_ = 0;    // the size of those lines
  bool journalStarted_ = false;  // this commit began the journal
};
