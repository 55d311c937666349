#include "report/background_work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <Qt>
#include <functional>
#include <memory>

#include "main_window/main_window.h"
#include "platform/window_registry.h"

namespace BackgroundWork {
namespace {
bool& working() {
  static bool flag = false;
  return flag;
}
}  // namespace

bool busy() { return working(); }

void run(const QString& status, const std::function<void(const Progress&)>& work) {
  Form1& main = win<Form1>();
  working() = true;
  main.showRunGoing(true);
  const QString idleStatus = main.Label17->text();
  main.Label17->setText(status);
  // Shown on the window thread, in order; the worker never touches a widget.
  const Progress progress = [&main](int done, int total) {
    QMetaObject::invokeMethod(
        &main,
        [&main, done, total] { main.showRunProgress(done, total, total > 0 ? double(done) / total : 0); },
        Qt::QueuedConnection);
  };
  QEventLoop loop;
  std::unique_ptr<QThread> worker(QThread::create([&work, &progress] { work(progress); }));
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  loop.exec();
  worker->wait();
  QCoreApplication::sendPostedEvents(&main);  // what it reported last is shown before it ends
  working() = false;
  main.showRunGoing(false);
  main.Label17->setText(idleStatus);
  // A close asked for meanwhile goes on now.
  QTimer::singleShot(0, &main, &Form1::runEnded);
}

}  // namespace BackgroundWork
