#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "platform/desktop_services.h"

// Records every desktop request in order, answers at once, never blocks.
//   "box:<title>:<text>"  "wait:<ms>"  "wave:<file name>:<mode>"  "open:<file>|<folder>"  "text:<file>"
//   "choose:<title>:<text>:<item>|<item>…"
class RecordingDesktop : public DesktopServices {
 public:
  void messageBox(const QString& text, const QString& title, Icon icon, bool systemModal) override;
  void wait(int milliseconds) override;
  void playWave(const QString& file, int mode) override;
  int openWith(const QString& file, const QString& folder) override;
  QString browseFolder(const QString& title, const QString& startFolder) override;
  void showText(const QString& file) override;
  int chooseItem(const QString& title, const QString& text, const QStringList& items) override;

  QStringList events;
  // What openWith answers; success unless a test says otherwise.
  int openResult = 33;
  // Hand open requests to the real desktop opener (xdg-open) instead of answering `openResult`.
  bool realOpen = false;
  // What the folder browser answers, in turn; empty (cancelled) when none is left.
  std::deque<QString> browseAnswers;
  QString lastBrowseTitle;
  // What a choice answers: the index chosen, or -1 (declined).
  int chooseAnswer = -1;
  // Runs while a message box is "open", as the user could act then.
  std::function<void()> whileBoxIsOpen;
  // Runs at every wait, on the thread that waits.
  std::function<void()> whileWaiting;
  // Runs while the named wave file plays (its file name), once, as something else could act then.
  QString soundToActOn;
  std::function<void()> whileSoundPlays;
  bool lastBoxHadStopIcon = false;
  bool lastBoxWasSystemModal = false;

  // The texts of the message boxes, in order.
  QStringList boxes() const;
  // Events that start with `prefix`.
  QStringList only(const QString& prefix) const;
};

// Installs a fresh recording desktop for the rest of the test and returns it.
RecordingDesktop& installRecordingDesktop();
