#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct SessionTotals;

namespace RunLines {
QString waitingFor(const QString& folder, int seconds);
}  // namespace RunLines

// The engine's only way to a screen, a speaker or a person. A run says what happens, in the order
// it happens: passes, archives begun, entries routed, archives installed, kept or left, questions
// for the user and progress. How that looks (the main window's boxes and labels, lines on a
// terminal) is the observer's business; an observer overrides what it shows and leaves the rest.
class RunObserver {
 public:
  // The kinds of game file the routing table knows, in the order the main window lists them.
  enum class FileType { Map, Texture, Music, Sound, System, Umod, Voice };
  // The run installs into the local game folder, then into the network folders.
  enum class Destinations { Local, Network };
  // The moments a run marks with a sound: an archive is taken up, a pass is complete.
  enum class Cue { Loading, Complete };
  // Why a source archive installed in some destination stays in the source folder: it failed in
  // another, its archive step failed, the file of that name is no longer the one the run read, or
  // some pass of the run never came to it (it arrived in the source folder during the run).
  enum class StayReason { NotInstalledEverywhere, StepFailed, ChangedDuringRun, NotReachedEverywhere };

  // An entry of the archive at hand and where it goes.
  struct RoutedEntry {
    QString entry;   // as the archive names it
    QString target;  // the file it becomes (in a dry run: would become); empty when none is named
    std::optional<FileType> type;  // what kind of game file it is, when the routing table says
    QString line;                  // the entry and its folder as the lists show it ("name ----> folder")
  };

  virtual ~RunObserver() = default;

  // ---- the run --------------------------------------------------------------------------
  // The run did not start: another run holds its source folder.
  virtual void runRefused(const QString& why) { message(why); }
  // The passes into the local folder, or into the network folders, begin or have ended.
  virtual void destinationsStarted(Destinations) {}
  virtual void destinationsFinished(Destinations) {}
  // What the run is doing now, as a sentence for a person ("Extracting pack.zip", "File Moved").
  virtual void activity(const QString&) {}
  // How far the run is. Said as each pass begins and as each file is done with; the totals can
  // change at a pass's beginning, as the source folder changes.
  struct RunCount {
    int visited = 0;       // files the passes visited so far (a file visited by two passes counts twice)
    int visits = 0;        // what all passes visit, as far as it is known
    int archivesDone = 0;  // archives of the run its last pass is done with
    int archives = 0;      // archives of the run, each once however many folders it goes into
  };
  virtual void runProgress(const RunCount&) {}
  // An entry of the source folder that is no archive to open (a symlink to nothing, a FIFO, a file
  // that cannot be read) is passed over; said once per run.
  virtual void sourceEntrySkipped(const QString& /*name*/, const QString& /*why*/) {}
  // A file of the source list that is no archive this run installs is passed over.
  virtual void notAnArchive(const QString& /*name*/) {}
  // Files of the source folder were moved or deleted.
  virtual void sourceFolderChanged() {}
  // The run found no destination folder in force.
  virtual void destinationForgotten() {}

  // ---- one archive ----------------------------------------------------------------------
  // An archive is taken up: what was shown of the one before is done with.
  virtual void archiveBegun() {}
  // An entry of the archive at hand routed to its folder.
  virtual void entryRouted(const RoutedEntry&) {}
  // How far the archive at hand is: bytes written of the bytes it holds for this destination.
  // Starts at 0 for each archive; reported often, so an observer shows only what it can afford.
  virtual void progress(uint64_t /*done*/, uint64_t /*total*/) {}
  // A text file of the archive, extracted into `folder` for the user to read.
  virtual void readmeReady(const QString& /*file*/, const QString& /*folder*/) {}
  // A package the run installed needs packages that neither the run nor its destination holds (a
  // warning, said once the run is over). `line` says which.
  virtual void packageNeeds(const QString& /*line*/) {}
  // Something of the run the user should know, a line in the list rather than a box (a package
  // the redirect folder gets no copy of, and why).
  virtual void note(const QString& /*line*/) {}
  // The packages of the archive at hand were read and let it go in: its files get their names
  // next (after the file system is synced).
  virtual void packagesJudged(const QString& /*archive*/) {}
  // The archive is kept out of the run's destinations: it would change the version of a package
  // there, or a server could not take it.
  virtual void archiveKept(const QString& /*archive*/, const QString& /*why*/) {}
  // The archive (or one inside it) could not be installed, for `cause`.
  virtual void archiveNotInstalled(const QString& /*archive*/, const QString& /*cause*/) {}
  // A source archive is in: the lines of the entries it installed, and the session's totals now.
  virtual void archiveInstalled(const QStringList& /*lines*/, const SessionTotals&) {}
  // A source archive is done with in one destination: installed whole, or not (and why).
  virtual void archiveFinished(const QString& /*archive*/, const QString& /*destination*/, bool /*whole*/,
                               const QString& /*cause*/) {}
  // What the archive step does (or, in a dry run, would do) with a source archive.
  virtual void archiveStepPlanned(const QString& /*archive*/, const QString& /*action*/) {}
  // A source archive stays in the source folder, for `cause`: it failed in some destination, or
  // its archive step failed (after the step's own message).
  virtual void archiveStays(const QString& /*archive*/, StayReason, const QString& /*cause*/) {}

  // The network folder the run works in has not answered for `seconds` (said from another thread
  // while the run waits for it, again as the seconds go by).
  virtual void networkFolderSilent(const QString& folder, int seconds) {
    activity(RunLines::waitingFor(folder, seconds));
  }

  // ---- the user -------------------------------------------------------------------------
  // A message for the user; returns once it was seen (a modal box blocks the run).
  virtual void message(const QString& text) = 0;
  // The numbered box of an error the run did not expect ("error ? 321"); what failed and why
  // follows in its own event (archiveNotInstalled, archiveStays). A window shows the box; a
  // terminal, which prints the reason, need not.
  virtual void errorNumber(const QString& text) { message(text); }
  // A sound cue, played to its end before the run goes on (when sounds are on).
  virtual void cue(Cue) {}
  // A fixed pause that lets a person read what is shown.
  virtual void pause(int /*milliseconds*/) {}
};

// How the lists word what a run says, the same for every observer that shows it.
namespace RunLines {
// "dm-foo.unr ----> /home/me/ut/Maps": an entry (lower-cased) and the folder it went to
QString routed(const QString& entry, const QString& folder);
// "DM-Foo.unr is not a zip File"
QString notAnArchive(const QString& name);
// "pack.zip could not be installed: why" (`archive` is a path)
QString notInstalled(const QString& archive, const QString& cause);
// "pack.zip was left in the source folder: why"
QString leftInSource(const QString& archive, const QString& cause);
// "pack.zip changed during the run; it stays in the source folder"
QString changedDuringRun(const QString& archive);
// "pack.zip kept: why"
QString kept(const QString& archive, const QString& why);
// "Waiting for the network folder /mnt/server (no answer for 15 s)"
QString waitingFor(const QString& folder, int seconds);
// "notes skipped: why"
QString skipped(const QString& name, const QString& why);
}  // namespace RunLines
