#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "engine/files/file_identity.h"

// What a commit is about to do to the names of one destination, written there before its first
// name is given and removed once the commit is whole or put back by its own hand. A kill between
// the names leaves the record behind; the next operation on the folder takes that commit back from
// it (takeBackCut): each file that got its name goes, and each file it replaced returns from where
// it was put aside (the add-on's lines in the list, never marked named, go with it). A file is touched only
// while it is still the one the commit left, so a later change of the user's is never undone.
class NamingRecord {
 public:
  // One file of the commit. Paths are below the destination.
  struct Name {
    QString path;                           // the name the staged file gets
    std::optional<FileIdentity> installed;  // that staged file
    QString replaced;                       // the file it replaces (a twin's name perhaps), or empty
    QString aside;                          // where that file is put aside before, or empty
  };

  // Writes the record of `names` in `destination` (a held folder's root). Raises a NumberedError
  // when it cannot be written: then no name is given.
  NamingRecord(QString destination, const std::vector<Name>& names);
  ~NamingRecord();
  NamingRecord(const NamingRecord&) = delete;
  NamingRecord& operator=(const NamingRecord&) = delete;

  // Takes back every commit that a process which ended left cut in `destination`; a commit whose
  // every file got its name is whole and stays. Returns how many were taken back.
  static int takeBackCut(const QString& destination);

 private:
  QString path_;
};
