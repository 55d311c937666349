/*
 * Stands in for the desktop: each request is appended to events as a tagged string and answered at
 * once from fields the test preset. Hook callbacks run at the points where a real desktop would
 * block, so a test can act "during" a box, a wait or a sound. boxes() and only() filter the
 * recorded events afterwards. installRecordingDesktop hands ownership to setDesktop and returns a
 * reference that stays valid until the desktop is replaced.
 */
#include "support/recording_desktop.h"

#include <QFileInfo>
#include <memory>
#include <utility>

#include "platform/open_with.h"

void RecordingDesktop::messageBox(const QString& text, const QString& title, Icon icon, bool systemModal) {
  lastBoxHadStopIcon = icon == Icon::Stop;
  lastBoxWasSystemModal = systemModal;
  events << QStringLiteral("box:%1:%2").arg(title, text);
  if (whileBoxIsOpen) {
    // The hook is cleared before it runs, so it fires for one box only, and a box it opens itself
    // does not run it again.
    auto action = std::exchange(whileBoxIsOpen, nullptr);
    action();
  }
}

void RecordingDesktop::wait(int milliseconds) {
  events << QStringLiteral("wait:%1").arg(milliseconds);
  if (whileWaiting) whileWaiting();
}

void RecordingDesktop::playWave(const QString& file, int mode) {
  events << QStringLiteral("wave:%1:%2").arg(QFileInfo(file).fileName()).arg(mode);
  // Matching is by file name, so whatever folder the wave lies in does not matter.
  if (whileSoundPlays && QFileInfo(file).fileName() == soundToActOn) {
    auto action = std::exchange(whileSoundPlays, nullptr);
    action();
  }
}

int RecordingDesktop::openWith(const QString& file, const QString& folder) {
  events << QStringLiteral("open:%1|%2").arg(file, folder);
  // With realOpen set, the real opener's result is returned; otherwise the preset openResult is.
  return realOpen ? openWithDesktop(file, folder) : openResult;
}

QString RecordingDesktop::browseFolder(const QString& title, const QString&) {
  lastBrowseTitle = title;
  // Once the queued answers run out, an empty string comes back, which callers read as a cancelled
  // browse.
  if (browseAnswers.empty()) return {};
  QString answer = browseAnswers.front();
  browseAnswers.pop_front();
  return answer;
}

void RecordingDesktop::showText(const QString& file) { events << QStringLiteral("text:%1").arg(file); }

int RecordingDesktop::chooseItem(const QString& title, const QString& text, const QStringList& items) {
  events << QStringLiteral("choose:%1:%2:%3").arg(title, text, items.join(QLatin1Char('|')));
  return chooseAnswer;
}

QStringList RecordingDesktop::boxes() const {
  QStringList texts;
  for (const QString& e : events)
    if (e.startsWith(QLatin1String("box:"))) texts << e.section(QLatin1Char(':'), 2);
  return texts;
}

QStringList RecordingDesktop::only(const QString& prefix) const {
  QStringList matching;
  for (const QString& e : events)
    if (e.startsWith(prefix)) matching << e;
  return matching;
}

RecordingDesktop& installRecordingDesktop() {
  auto fake = std::make_unique<RecordingDesktop>();
  // The reference is taken before ownership moves into setDesktop.
  RecordingDesktop& ref = *fake;
  setDesktop(std::move(fake));
  return ref;
}
