// Every window's text reads whole, at the scale the test runs at (1, and 1.5 in a run of its own):
// no caption wider than its control, rows tall enough for accents and underscores, and every
// window that opens over another wholly on a 1280 × 1024 screen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <vector>

#include "app/splash_window.h"
#include "main_window/main_window.h"
#include "platform/path_display.h"
#include "platform/roomy_rows.h"
#include "platform/window_registry.h"
#include "report/installed_addons_window.h"
#include "report/statistics_window.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"
#include "support/session_fixture.h"

namespace {

// The captions of `window` that do not fit their control, as "Window: caption (needs N, has M)".
QStringList captionsCut(const QWidget& window) {
  QStringList cut;
  const auto check = [&](const QWidget& control, const QString& text, int needed, int has) {
    if (!control.isVisibleTo(&window) || text.trimmed().isEmpty() || needed <= has) return;
    cut << QStringLiteral("%1: \"%2\" (needs %3, has %4)")
               .arg(window.windowTitle(), text.trimmed())
               .arg(needed)
               .arg(has);
  };
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    // Paths are shortened in the middle by design; wrapped text takes the lines it needs.
    if (qobject_cast<const PathLabel*>(label) || label->wordWrap() || !label->pixmap().isNull()) continue;
    int needed = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
      needed = std::max(needed, label->fontMetrics().horizontalAdvance(line.trimmed()));
    check(*label, label->text(), needed, label->contentsRect().width());
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty()) continue;
    check(*button, button->text(), button->sizeHint().width() - 8, button->width());
  }
  return cut;
}

// The lists of `window` whose rows are lower than accents and underscores need.
QStringList rowsTooLow(const QWidget& window) {
  QStringList low;
  for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    if (!view->model() || view->model()->rowCount() == 0) continue;
    const int height = view->visualRect(view->model()->index(0, 0)).height();
    if (height < roomyRowHeight(*view))
      low << window.windowTitle() + QStringLiteral(": ") + view->objectName() + QString::number(height);
  }
  return low;
}

class TextFitTest : public SessionFixture {
 protected:
  // The screen as the windows see it at this scale (1280 × 1024 in the runs that set it).
  QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(TextFitTest, EveryCaptionFitsItsControlAndEveryRowItsText) {
  // Rows with the texts that were cut: capitals with accents, underscores.
  win<Form3>().List1->addItems({QStringLiteral("ÅÉÜ.zip"), QStringLiteral("XC_Orb.u")});
  win<Form4>().List1->addItem(QStringLiteral("/mnt/ÅÉÜ_server"));
  writeFile(source() + QStringLiteral("/ÅÉÜ_XC_Orb.zip"), "x");
  useSourceFolder();
  const std::vector<QWidget*> windows = {&win<Form1>(),
                                         &win<Form5>(),
                                         &win<Form2>(),
                                         &win<Form4>(),
                                         &win<Form7>(),
                                         &win<Form3>(),
                                         &win<InstalledAddonsWindow>(),
                                         &win<form8>(),
                                         &win<Form6>()};
  QStringList cut, low;
  // VORLUND_SHOTS=FOLDER keeps a picture of each window there, to look at.
  const QString shots = qEnvironmentVariable("VORLUND_SHOTS");
  for (QWidget* window : windows) {
    window->show();
    if (!shots.isEmpty())
      window->grab().save(QStringLiteral("%1/%2 at %3.png")
                              .arg(shots, window->windowTitle())
                              .arg(QGuiApplication::primaryScreen()->devicePixelRatio()));
    cut += captionsCut(*window);
    low += rowsTooLow(*window);
  }
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(low.isEmpty()) << low.join(QLatin1Char('\n')).toStdString();
}

// The windows that open over another stay wholly on the screen, the statistics window beside the
// main window where there is room and clear of its buttons where there is.
TEST_F(TextFitTest, WindowsThatOpenOverAnotherStayOnScreen) {
  Form1& main = win<Form1>();
  main.move(screen().topLeft());
  main.show();
  Form3& statistics = win<Form3>();
  statistics.placeBesideMainWindow();
  statistics.show();
  InstalledAddonsWindow& addons = win<InstalledAddonsWindow>();
  addons.showFor({}, &statistics);
  for (const QWidget* window : std::vector<const QWidget*>{&statistics, &addons})
    EXPECT_TRUE(screen().contains(window->frameGeometry()))
        << window->windowTitle().toStdString() << " at " << window->frameGeometry().x() << ","
        << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
        << window->frameGeometry().height() << " on " << screen().width() << "x" << screen().height();
  if (main.frameGeometry().width() + statistics.frameGeometry().width() <= screen().width()) {
    EXPECT_FALSE(statistics.frameGeometry().intersects(main.frameGeometry()));
  }
}

}  // namespace
