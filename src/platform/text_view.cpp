#include "platform/text_view.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIODevice>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextCursor>
#include <QVBoxLayout>
#include <Qt>

namespace TextView {

QString readText(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  if (in.size() > kMostBytes) in.seek(in.size() - kMostBytes);
  const QByteArray bytes = in.read(kMostBytes);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

QDialog* show(const QString& file) {
  auto* view = new QDialog(QApplication::activeWindow());
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->setWindowTitle(QFileInfo(file).fileName());
  auto* text = new QPlainTextEdit(view);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(readText(file));
  text->moveCursor(QTextCursor::End);  // a log's newest lines first in sight
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
  view->resize(720, 480);
  view->show();
  return view;
}

}  // namespace TextView
