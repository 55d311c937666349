#pragma once

#include <QSet>
#include <QString>
#include <mutex>

// What became of a run's archives, counted from what the run reports, for the line that ends it:
// "Run ended: 2 archive(s) installed, 1 kept, 1 left in the source folder, 3 warning(s)". An
// archive counts once however many destinations it went to: installed when it went in whole
// everywhere it was tried.
class RunTally {
 public:
  // An archive done with in one destination.
  void finished(const QString& archive, bool whole);
  // An archive kept out (a version decision, a package check).
  void kept(const QString& archive);
  // An archive that stays in the source folder, or failed somewhere.
  void leftInSource(const QString& archive);
  // A warning the user should read (what a package needs, a note).
  void warning();

  QString summary(bool dryRun) const;

 private:
  mutable std::mutex mutex_;
  QSet<QString> tried_, notWhole_, kept_, left_;
  int warnings_ = 0;
};
