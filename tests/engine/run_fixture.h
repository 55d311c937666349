#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "engine/install/run_observer.h"
#include "engine/install/run_settings.h"
#include "engine/settings/archive_mode.h"

// Writes down every event of a run as one line of text, in order.
class RecordingObserver : public RunObserver {
 public:
  QStringList events;

  // The events that begin with `prefix`, without it ("line:" gives the statistics lines).
  QStringList only(const QString& prefix) const {
    QStringList matching;
    for (const QString& event : events)
      if (event.startsWith(prefix)) matching << event.mid(prefix.size());
    return matching;
  }

  // What the main window shows: the status line ("status:"), the settings lines of the two stages
  // ("stage:"), the type boxes ("box<type>:", "clear boxes"), the statistics list ("line:"), the
  // totals, boxes, cues, pauses ("wait:") and documents opened.
  void activity(const QString& text) override { events << QStringLiteral("status:") + text; }
  void destinationsStarted(Destinations where) override { stage(where, "started"); }
  void destinationsFinished(Destinations where) override { stage(where, "finished"); }
  void sourceEntrySkipped(const QString& name, const QString& why) override {
    line(RunLines::skipped(name, why));
  }
  void notAnArchive(const QString& name) override { line(RunLines::notAnArchive(name)); }
  void sourceFolderChanged() override { events << QStringLiteral("source changed"); }
  void destinationForgotten() override { events << QStringLiteral("destination forgotten"); }
  void archiveBegun() override { events << QStringLiteral("clear boxes"); }
  void entryRouted(const RoutedEntry& routed) override {
    if (routed.type)
      events << QStringLiteral("box%1:%2").arg(static_cast<int>(*routed.type)).arg(routed.line);
  }
  void readmeReady(const QString& file, const QString&) override { events << QStringLiteral("open:") + file; }
  void packageNeeds(const QString& text) override { line(text); }
  void note(const QString& text) override { line(text); }
  void archiveKept(const QString& archive, const QString& why) override {
    message(RunLines::kept(archive, why));
    line(RunLines::kept(archive, why));
  }
  void archiveNotInstalled(const QString& archive, const QString& cause) override {
    line(RunLines::notInstalled(archive, cause));
  }
  void archiveInstalled(const QStringList& lines, const SessionTotals& totals) override {
    for (const QString& text : lines) line(text);
    events << QStringLiteral("totals:%1 files, %2 maps").arg(totals.filesUnzipped).arg(totals.maps);
  }
  void archiveStays(const QString& archive, StayReason reason, const QString& cause) override {
    if (reason == StayReason::ChangedDuringRun)
      line(RunLines::changedDuringRun(archive));
    else if (reason != StayReason::StepFailed)
      line(RunLines::leftInSource(archive, cause));
  }
  void message(const QString& text) override { events << QStringLiteral("message:") + text; }
  void cue(Cue cue) override {
    events << (cue == Cue::Loading ? QStringLiteral("cue:loading") : QStringLiteral("cue:complete"));
  }
  void pause(int milliseconds) override { events << QStringLiteral("wait:%1").arg(milliseconds); }

 private:
  void line(const QString& text) { events << QStringLiteral("line:") + text; }
  void stage(Destinations where, const char* how) {
    events << QStringLiteral("stage:%1 %2")
                  .arg(where == Destinations::Local ? QStringLiteral("local") : QStringLiteral("network"))
                  .arg(QString::fromUtf8(how));
  }
};

// Calls `act` when an archive is done with in a destination, as something outside might act then.
class ActingObserver : public RecordingObserver {
 public:
  std::function<void(const QString& archive, const QString& destination)> act;
  void archiveFinished(const QString& archive, const QString& destination, bool, const QString&) override {
    if (act) act(archive, destination);
  }
};

// A source folder, a game folder and a network game folder (each with Maps), an archive folder,
// and a work folder the test runs in, where the history log goes.
class RunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"source", "game/Maps", "net/Maps", "archive", "work"})
      ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    previous = QDir::currentPath();
    QDir::setCurrent(path(QStringLiteral("work")));
  }
  void TearDown() override { QDir::setCurrent(previous); }

  QString path(const QString& relative) const { return root.filePath(relative); }
  // Every file below `folder` but its backups, hidden ones too, as sorted paths relative to it.
  static QStringList filesBesideBackups(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = QDir(folder).relativeFilePath(it.next());
      if (!file.startsWith(QStringLiteral("Vorlund-Backup/"))) files << file;
    }
    files.sort();
    return files;
  }
  // Everything below `folder`, folders, hidden files and links too, as sorted relative paths.
  static QStringList everythingBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
    // The program's own backups and ledger are not what was installed; their tests look at them.
    found.removeIf([](const QString& entry) { return entry.startsWith(QStringLiteral("Vorlund-Backup")); });
    found.sort();
    return found;
  }
  QString game() const { return path(QStringLiteral("game")); }
  QString net() const { return path(QStringLiteral("net")); }
  // A batch run over the source folder into the game folder, and the network folder when asked.
  RunSettings settings(ArchiveMode mode, bool network = false) const {
    RunSettings s;
    s.listFolder = s.sourceFolder = s.shownSource = path(QStringLiteral("source"));
    s.installLocal = true;
    s.localFolder = game();
    s.installNetwork = network;
    if (network) s.networkFolders = {net()};
    s.mode = mode;
    s.archiveFolder = path(QStringLiteral("archive"));
    return s;
  }

  QTemporaryDir root;
  QString previous;
};
