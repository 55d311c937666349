/*
 * Reads the tail of a text file and shows it in a self-deleting read-only dialog; show() gets its
 * text through readText().
 */
#include "platform/text_view.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIODevice>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>
#include <Qt>

#include "engine/settings/text_encoding.h"

namespace TextView {

QString readText(const QString& file) {
  QFile in(file);
  // An unreadable file gives an empty text, and the view opens blank.
  if (!in.open(QIODevice::ReadOnly)) return {};
  const bool cut = in.size() > kMostBytes;
  // Example: a file of kMostBytes + 10 bytes is read from offset 10, so its first ten bytes are
  // dropped.
  if (cut) in.seek(in.size() - kMostBytes);
  QByteArray bytes = in.read(kMostBytes);
  // A cut may fall inside a UTF-8 character: its continuation bytes are left out.
  qsizetype skip = 0;
  while (cut && skip < 3 && skip < bytes.size() && (static_cast<uchar>(bytes[skip]) & 0xC0) == 0x80) ++skip;
  return TextEncoding::decoded(bytes.mid(skip));
}

QDialog* show(const QString& file) {
  // Parented to the active window, if any; WA_DeleteOnClose frees the dialog and its children on
  // close, so the returned pointer is not to be kept past that.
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
