#pragma once

#include <QHash>
#include <QString>
#include <mutex>

// The names of the files in the folders of one destination, listed once per run and kept up to
// date with what the run names there: a run of thousands of archives looks a name up in constant
// time, where listing the folder for each archive would cost time that grows with the square of
// their number. Shared by the run's threads.
class FolderNames {
 public:
  // The name of the existing file `key` (EntryNames::sameFileKey()) stands for in `folder`: the
  // exact name when there is one, else the same one of its variants in letter case or composition
  // whatever order the folder lists them in; empty when there is none.
  QString existing(const QString& folder, const QString& key);
  // A file got `name` in `folder`, replacing the file `replaced` had (a twin of another letter case
  // that was put aside, the same name, or nothing when empty).
  void named(const QString& folder, const QString& name, const QString& replaced);
  // `folder` is read again at its next look-up (something beside the run named a file there).
  void forget(const QString& folder);

 private:
  using Names = QHash<QString, QString>;  // key -> existing name
  Names& listed(const QString& folder);   // with the lock held

  std::mutex mutex_;
  QHash<QString, Names> folders_;
};
