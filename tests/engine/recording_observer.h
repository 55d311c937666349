/*
 * Records each run callback as one prefixed string appended to `events` in call order, so tests
 * can filter by prefix such as "line:" or "message:" and compare whole lists. Test subclasses
 * override further hooks to collect targets or stop the run.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "engine/run_observer.h"
#include "engine/run_settings.h"

// Writes down every event of a run as one line of text, in order.
class RecordingObserver : public RunObserver {
 public:
  // Public so tests read and filter it directly; it only grows during a run.
  QStringList events;

  void status(const QString& text) override { events << QStringLiteral("status:") + text; }
  void stage(Stage stage) override {
    // Indexed by the Stage's integer value, so that value must be 0 to 3 and these names must
    // follow the enum's order.
    const char* names[] = {"local started", "local finished", "network started", "network finished"};
    events << QStringLiteral("stage:") + QString::fromUtf8(names[static_cast<int>(stage)]);
  }
  void clearBoxes() override { events << QStringLiteral("clear boxes"); }
  void boxText(Box box, const QString& text) override {
    // The box is written as its integer, e.g. box 2 with "hi" gives "box2:hi".
    events << QStringLiteral("box%1:%2").arg(static_cast<int>(box)).arg(text);
  }
  void statisticsLine(const QString& line) override { events << QStringLiteral("line:") + line; }
  void totals(const SessionTotals& totals) override {
    events << QStringLiteral("totals:%1 files, %2 maps").arg(totals.filesUnzipped).arg(totals.maps);
  }
  void sourceFolderChanged() override { events << QStringLiteral("source changed"); }
  void message(const QString& text) override { events << QStringLiteral("message:") + text; }
  void cue(Cue cue) override {
    // Any cue other than Loading is recorded as complete.
    events << (cue == Cue::Loading ? QStringLiteral("cue:loading") : QStringLiteral("cue:complete"));
  }
  void wait(int milliseconds) override { events << QStringLiteral("wait:%1").arg(milliseconds); }
  void destinationForgotten() override { events << QStringLiteral("destination forgotten"); }
  void openDocument(const QString& file, const QString&) override {
    events << QStringLiteral("open:") + file;
  }
};
