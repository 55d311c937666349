#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class BackupJournal;

// The files one archive installs into one destination, whole or not at all. Each file is written
// under a hidden staged name in its target folder (on the destination's own file system); only when
// every file was written and checked does commit() put them all under their names, the files they
// replace moved into the run's backup first. A transaction that is not committed removes what it
// staged, and the destination is as it was. Names are matched as the game's home system does: an
// existing file or folder whose name differs only in letter case or Unicode composition is the
// one replaced or used; new names are written composed (NFC).
class InstallTransaction {
 public:
  InstallTransaction(QString destination, BackupJournal* journal);
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // Where the reader writes a file for `name` in the destination's `subfolder`.
  struct Staged {
    QString folder;      // the target folder as it exists (made when missing)
    QString stagedName;  // the hidden name to write under
    QString finalName;   // the name it gets at commit
  };
  // A later file for the same target replaces an earlier one of this transaction.
  Staged stage(const QString& subfolder, const QString& name);
  // A new folder of our own below the destination's Temp folder, for archives found inside
  // archives. It is removed with the transaction, committed or not.
  QString innerArchiveFolder();
  // Where the file staged for `target` (a folder and final name stage() gave) can be read.
  QString stagedPath(const QString& target) const;

  // Puts every staged file under its name, or raises a NumberedError and puts back what it did.
  void commit();
  // Removes what was staged and the folders this transaction made.
  void discard();

  // Removes what an interrupted run left in `destination`: staged files and inner-archive folders
  // whose names say they are ours and whose program is no longer running. Nothing else is touched.
  static int removeLeftovers(const QString& destination);
  // The key two names are the same under on the game's home system.
  static QString nameKey(const QString& name);

 private:
  struct File {
    QString folder;
    QString relativeFolder;  // as it is named below the destination
    QString stagedName;
    QString finalName;
    bool replaces;
  };
  QString folderFor(const QString& subfolder);
  QHash<QString, QString>& namesIn(const QString& folder);
  void undoMoves(const std::vector<File>& moved, const std::vector<bool>& replaced);

  QString destination_;
  BackupJournal* journal_;  // none in a run that keeps no backups
  std::vector<File> files_;
  QHash<QString, size_t> byTarget_;                    // folder + name key -> index in files_
  QHash<QString, QString> folders_;                    // subfolder key -> its path
  QHash<QString, QHash<QString, QString>> folderNames_;  // folder -> name key -> existing name
  QStringList madeFolders_;                            // deepest last
  QStringList innerFolders_;
};
