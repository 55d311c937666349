/*
 * Counts archives done and bytes written, and draws them as one terminal line that is overwritten
 * in place by a carriage return and an erase-to-end-of-line escape. bytesWritten and archiveDone
 * update the counts, then call redraw(false), which draws at most once every 100 ms. Before
 * another line is printed, clear takes the line away; redraw() then draws it again at once.
 */
#include "cli/progress_line.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>

ProgressLine::ProgressLine(std::FILE* terminal, int archives)
    : terminal_(terminal), archives_(std::max(archives, 1)) {
  started_.start();
}

void ProgressLine::bytesWritten(uint64_t done) {
  // A count below the last one belongs to the next archive.
  written_ += done >= archiveBytes_ ? done - archiveBytes_ : done;
  archiveBytes_ = done;
  redraw(false);
}

void ProgressLine::archiveDone() {
  ++done_;
  archiveBytes_ = 0;
  redraw(false);
}

QString ProgressLine::text() const {
  // Elapsed time is floored at 1 ms, so the rate never divides by zero.
  const double seconds = std::max<double>(started_.elapsed(), 1) / 1000.0;
  QString line = QStringLiteral("[%1/%2 archives] %3 MB written, %4 MB/s")
                     .arg(std::min(done_, archives_))
                     .arg(archives_)
                     .arg(written_ / 1e6, 0, 'f', 1)
                     .arg(written_ / 1e6 / seconds, 0, 'f', 1);
  if (done_ > 0 && done_ < archives_) {
    // The average time per archive so far, times the archives still to do. For example, 2 of 5
    // done in 20 s leaves 30 s, shown as "0:30 left".
    const auto left = static_cast<qint64>(seconds / done_ * (archives_ - done_));
    line += QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
  }
  return line;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

void ProgressLine::redraw(bool now) {
  const qint64 at = started_.elapsed();
  // The first draw always passes, since lastDrawn_ starts at -1000.
  if (!now && at - lastDrawn_ < 100) return;
  lastDrawn_ = at;
  const QByteArray bytes = "\r\x1b[K" + text().toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), terminal_);
  std::fflush(terminal_);
  shown_ = true;
}
