#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The desktop services the program asks for: message boxes, fixed waits, wave playback,
// opening a file with its program, and the folder browser. One interface, so that tests can
// put a recording fake in place of the real desktop.
class DesktopServices {
 public:
  enum class Icon { None, Stop };

  virtual ~DesktopServices() = default;

  // A modal box with an OK button only. The real one keeps it in front when `systemModal`.
  virtual void messageBox(const QString& text, const QString& title, Icon icon, bool systemModal) = 0;
  // Blocks the program's thread for the given time.
  virtual void wait(int milliseconds) = 0;
  // Waits the given time while windows keep painting (the start-up picture must appear while it
  // waits); the user's input waits too.
  virtual void waitWhileWindowsPaint(int milliseconds) { wait(milliseconds); }
  // Plays a wave file: mode 0 returns when the sound has ended, mode 1 at once.
  virtual void playWave(const QString& file, int mode) = 0;
  // Asks the desktop to open `file` (relative names are taken in `folder`) with its program.
  // Returns 32 or more on success, otherwise one of the classic failure codes.
  virtual int openWith(const QString& file, const QString& folder) = 0;
  // A folders-only browser; empty text when the user cancels.
  virtual QString browseFolder(const QString& title, const QString& startFolder) = 0;
  // Shows a text file in the program's own read-only view, for when the desktop's program for it
  // cannot be started.
  virtual void showText(const QString& file) = 0;
  // A choice among `items`, each on a line of its own: the index chosen, or -1 when the user
  // declines.
  virtual int chooseItem(const QString& title, const QString& text, const QStringList& items) = 0;
};

// The services in force; the real desktop unless a test installed another.
DesktopServices& desktop();
// Installs `services` for the rest of the process (or until replaced); nullptr restores the real desktop.
void setDesktop(std::unique_ptr<DesktopServices> services);

// The program's own message box: title "Vorlund", OK only, no icon.
void showMessage(const QString& text);
