/*
 * Builds the frameless black splash window, sized in twips, with one scaled picture label. A
 * splash.png that is missing or cannot be loaded leaves the label empty.
 */
#include "app/splash_window.h"

#include <QPixmap>

#include "platform/data_files.h"
#include "platform/twips.h"

Form6::Form6() {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("background-color: black;"));
  sizeTwips(this, 8025, 7260);
  Image1 = new QLabel(this);
  placeTwips(Image1, 150, 210, 7845, 6540);
  Image1->setScaledContents(true);
  const QPixmap picture(DataFiles::locate(QStringLiteral("splash.png")));
  if (!picture.isNull()) Image1->setPixmap(picture);
}
