#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

struct SessionTotals;

// The engine's only way to a screen, a speaker or a person. A run reports what happens, in the
// order the user is to see and hear it; the windows (or the console) decide how it looks.
class RunObserver {
 public:
  // The per-type boxes of the main window, in their order.
  enum class Box { Maps, Textures, Music, Sounds, System, Umod, Voice };
  // The run's two stages, as the main window's settings lines show them.
  enum class Stage { LocalStarted, LocalFinished, NetworkStarted, NetworkFinished };
  enum class Cue { Loading, Complete };

  virtual ~RunObserver() = default;

  // The status line.
  virtual void status(const QString& text) = 0;
  virtual void stage(Stage stage) = 0;
  // Every per-type box is emptied (a new archive begins).
  virtual void clearBoxes() = 0;
  // An entry routed to its folder: the text of its per-type box.
  virtual void boxText(Box box, const QString& text) = 0;
  // A line of the statistics list.
  virtual void statisticsLine(const QString& line) = 0;
  // Lines of the statistics list that arrive together (an archive's, once it is installed).
  virtual void statisticsLines(const QStringList& lines) {
    for (const QString& line : lines) statisticsLine(line);
  }
  // The session's totals changed.
  virtual void totals(const SessionTotals& totals) = 0;
  // Files of the source folder were moved or deleted.
  virtual void sourceFolderChanged() = 0;
  // A message for the user; returns once it was seen (a modal box blocks the run).
  virtual void message(const QString& text) = 0;
  // A sound cue, played to its end before the run goes on (when sounds are on).
  virtual void cue(Cue cue) = 0;
  // A fixed pause that lets the user read what is shown.
  virtual void wait(int milliseconds) = 0;
  // The run found no destination folder in force; the setup window shows none either.
  virtual void destinationForgotten() = 0;
  // Opens a file with the desktop's program for it (a readme, a umod package).
  virtual void openDocument(const QString& file, const QString& folder) = 0;

  // An entry of the archive at hand and the file it goes to (or, in a dry run, would go to).
  virtual void entryRouted(const QString& /*entry*/, const QString& /*target*/) {}
  // A source archive is done with in one destination: installed whole, or not (and why).
  virtual void archiveFinished(const QString& /*archive*/, const QString& /*destination*/, bool /*whole*/,
                               const QString& /*cause*/) {}
  // How far the archive at hand is: bytes written of the bytes it holds for this destination.
  // Starts at 0 for each archive; reported often, so an observer shows only what it can afford.
  virtual void progress(uint64_t /*done*/, uint64_t /*total*/) {}
  // What the archive step does (or, in a dry run, would do) with a source archive.
  virtual void archiveStepPlanned(const QString& /*archive*/, const QString& /*action*/) {}
  // A source archive installed everywhere stays in the source folder: its archive step failed
  // (after the step's own message), for `cause`.
  virtual void archiveStays(const QString& /*archive*/, const QString& /*cause*/) {}
  // An entry of the source folder that is no archive to open (a symlink to nothing, a FIFO, a file
  // that cannot be read) is passed over; said once per run.
  virtual void sourceEntrySkipped(const QString& name, const QString& why) {
    statisticsLine(name + QStringLiteral(" skipped: ") + why);
  }
  // A package of the archive at hand needs packages that neither the archive nor the destination
  // holds (a warning: the archive installs all the same).
  virtual void packageNeeds(const QString& line) { statisticsLine(line); }
  // The run did not start: another run holds its source folder.
  virtual void runRefused(const QString& why) { message(why); }
};
