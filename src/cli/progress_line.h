#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <cstdio>

// The one live line a terminal shows while vorlund-install works: archives done of all (an
// archive counts once per destination), bytes written, the rate and the time left. It is redrawn
// in place at most ten times a second, and cleared before any other line is printed.
class ProgressLine {
 public:
  // `terminal` is where it is drawn; `archives` how many archive installs the run will make.
  ProgressLine(std::FILE* terminal, int archives);

  // The archive at hand has `done` bytes written (counted from 0 for each archive).
  void bytesWritten(uint64_t done);
  // An archive is done with in a destination, installed or not.
  void archiveDone();
  // Takes the line off the screen, so that another line can be printed where it stood.
  void clear();
  // Draws it again (after another line was printed), or now when `now` is set.
  void redraw(bool now = true);

 private:
  QString text() const;

  std::FILE* terminal_;
  int archives_;
  int done_ = 0;
  uint64_t written_ = 0;
  uint64_t archiveBytes_ = 0;  // written of the archive at hand
  QElapsedTimer started_;
  qint64 lastDrawn_ = -1000;
  bool shown_ = false;
};
