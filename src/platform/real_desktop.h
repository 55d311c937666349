#pragma once

#include <QString>

#include "platform/desktop_services.h"

// The desktop as the user has it: Qt message boxes and folder dialog, a blocking sleep,
// SDL wave playback and xdg-open.
class RealDesktop : public DesktopServices {
 public:
  void messageBox(const QString& text, const QString& title, Icon icon, bool systemModal) override;
  void wait(int milliseconds) override;
  void waitWhileWindowsPaint(int milliseconds) override;
  void playWave(const QString& file, int mode) override;
  int openWith(const QString& file, const QString& folder) override;
  QString browseFolder(const QString& title, const QString& startFolder) override;
  void showText(const QString& file) override;
  int chooseItem(const QString& title, const QString& text, const QStringList& items) override;
};
