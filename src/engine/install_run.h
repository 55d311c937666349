#pragma once

#include <sys/types.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <map>

#include "engine/run_settings.h"
#include "engine/unzip_component.h"

class RunObserver;

// Where a run stands: the archive at hand, the destination of the pass, and the like. The windows
// show parts of it; nothing outside the run changes it.
struct RunState {
  QString currentArchive;
  QString currentName;
  QString currentFolder;  // ends in "/"
  QString destination;
  QString archiveFolder;  // as the archive step uses it: ending in "/" once it ran
  QString logName;
  QString umodFile;
  QString umodFolder;
  bool lastPass = false;
  bool nestedFound = false;
  int16_t fileIndex = 0;
  int16_t fileCount = 0;
};

// One installation run: a local pass when local installation is on, then one pass per network
// folder. Each pass hands the zip archives of the source to routing, which extracts every entry
// with a known game-file ending into its subfolder of the destination, writes the archive's log
// line, installs archives found inside it (the Temp pass) and, in the last pass, moves, deletes or
// copies the source archive. An archive that failed in any destination stays in the source.
class InstallRun {
 public:
  InstallRun(RunSettings settings, SessionTotals totals, RunObserver& observer);

  // The whole run. A failure that leaves a pass leaves the run as a NumberedError.
  void run();

  // Routes one archive into `destination`, as a pass does; in the last pass the archive step
  // follows. Returns false when the archive could not be installed whole.
  bool installArchive(const QString& archive, const QString& destination, bool lastPass);

  // Asks the run to end at the next archive boundary (never inside an archive's destination).
  // Safe to call from another thread.
  void requestStop() { stopRequested_ = true; }
  bool stopRequested() const { return stopRequested_; }

  // Moves, deletes or copies the current archive as the archive mode says.
  void archiveSourceFile();

  const RunState& state() const { return state_; }
  const SessionTotals& totals() const { return totals_; }
  const RunSettings& settings() const { return settings_; }

  // Whether a file name ends in "zip", whatever its letter case: what the passes install.
  static bool isZipName(const QString& name);
  // How deep archives inside archives may go.
  static constexpr int kMaxNesting = 8;

 private:
  void installLocal();
  void installNetwork();
  void runPass();
  void passEnd();
  bool headOfListLoop();
  void listByIndexLoop();
  void entryStep();
  QStringList listing() const;
  QString sourceFolderOfRun() const;
  QString whyNotAGameFolder(const QString& destination);

  bool extractArchive();
  QStringList routeEntries();
  bool extractTempFolder(const QStringList& innerArchives, int depth);
  void reportFailure(const QString& archive, int number, const QString& cause);
  void removeInnerArchives(const QStringList& innerArchives);
  void showReadme(const QString& name);
  void writeLogName();

  void syncDestinations();
  void moveArchive();
  void deleteArchive();
  void copyArchive();

  RunSettings settings_;
  SessionTotals totals_;
  RunObserver& observer_;
  RunState state_;
  UnzipComponent reader_;        // the archive being routed
  UnzipComponent readmeReader_;  // text files for the viewer, read beside the routing
  QSet<QString> failed_;
  QHash<QString, QStringList> installedIn_;  // the destinations each source archive went into whole
  std::map<QString, dev_t>
      destinationDevices_;  // the file system each destination was on at first use         // archives not
                            // installed whole in some destination of this run
  int nestingDepth_ = 0;    // 0: the source archive; 1 and more: archives found inside it
  int16_t passZipCount_ = 0;
  QString lastCause_;
  std::atomic<bool> stopRequested_{false};  // why the last archive that failed could not be installed
};
