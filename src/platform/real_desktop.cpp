#include "platform/real_desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <Qt>
#include <functional>
#include <thread>

#include "platform/open_with.h"
#include "platform/text_view.h"
#include "platform/wave_player.h"

void RealDesktop::messageBox(const QString& text, const QString& title, Icon icon, bool systemModal) {
  QMessageBox box(icon == Icon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                  QMessageBox::Ok, QApplication::activeWindow());
  // A message box offers no maximise.
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  if (systemModal) {
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  box.exec();
}

void RealDesktop::wait(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void RealDesktop::waitWhileWindowsPaint(int milliseconds) {
  // The window manager maps and exposes a new window some time after show(): painting events are
  // handled for the whole wait, clicks and keys are held back until it ends.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

namespace {
// Runs `work` to its end. Asked on the window thread, it runs on a thread of its own while the
// windows keep painting; clicks and keys wait for its end, as they come after it.
void runWhileWindowsPaint(const std::function<void()>& work) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    work();
    return;
  }
  QEventLoop loop;
  std::thread worker([&work, &loop] {
    work();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}
}  // namespace

void RealDesktop::playWave(const QString& file, int mode) {
  if (mode != 0) {
    WavePlayer::instance().play(file, mode);
    return;
  }
  runWhileWindowsPaint([&file] { WavePlayer::instance().play(file, 0); });
}

int RealDesktop::openWith(const QString& file, const QString& folder) {
  // Asking the desktop for its program starts helper programs: seconds on some desktops.
  int result = OpenResult::OtherFailure;
  runWhileWindowsPaint([&] { result = openWithDesktop(file, folder); });
  return result;
}

void RealDesktop::showText(const QString& file) { TextView::show(file); }

int RealDesktop::chooseItem(const QString& title, const QString& text, const QStringList& items) {
  bool ok = false;
  const QString chosen =
      QInputDialog::getItem(QApplication::activeWindow(), title, text, items, 0, false, &ok);
  return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

QString RealDesktop::browseFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder,
                                           QFileDialog::ShowDirsOnly);
}
