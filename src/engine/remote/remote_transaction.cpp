#include "engine/remote/remote_transaction.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLatin1Char>
#include <utility>

#include "engine/files/private_names.h"

namespace {
constexpr qint64 kChunk = 1 << 20;
constexpr QLatin1String kBackups("Vorlund-Backup");

// Writes all of `source` to an open file of the server.
SftpSession::Status copyUp(SftpSession& session, const QByteArray& handle, QIODevice& source) {
  uint64_t offset = 0;
  for (;;) {
    const QByteArray chunk = source.read(kChunk);
    if (chunk.isEmpty())
      return source.atEnd() ? SftpSession::Status{}
                            : SftpSession::Status{SftpSession::kFailure, source.errorString()};
    const SftpSession::Status status = session.write(handle, offset, chunk);
    if (!status.ok()) return status;
    offset += uint64_t(chunk.size());
  }
}
}  // namespace

RemoteTransaction::RemoteTransaction(SftpSession& session, QString folder, QString runName)
    : session_(session), folder_(std::move(folder)), runName_(std::move(runName)) {}

RemoteTransaction::~RemoteTransaction() { drop(); }

QString RemoteTransaction::failed(const QString& what, const SftpSession::Status& status) const {
  return session_.address().shown() + QLatin1Char('/') + what + QStringLiteral(": ") + status.text;
}

QString RemoteTransaction::backupPath(const QString& relative) const {
  return folder_ + QLatin1Char('/') + kBackups + QLatin1Char('/') + runName_ + QLatin1Char('/') + relative;
}

// Makes the folders of `relativeFolder` below the game folder that are missing, noting each made.
QString RemoteTransaction::makeFolders(const QString& relativeFolder) {
  QString sofar;
  for (const QString& part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    sofar += (sofar.isEmpty() ? QString() : QStringLiteral("/")) + part;
    SftpSession::Status status;
    if (const auto there = session_.stat(path(sofar), &status)) {
      if (!there->isDirectory()) return path(sofar) + QStringLiteral(" is no folder");
      continue;
    }
    if (status.code != SftpSession::kNoSuchFile) return failed(sofar, status);
    if (const SftpSession::Status made = session_.makeFolder(path(sofar)); !made.ok())
      return failed(sofar, made);
    madeFolders_ << sofar;
  }
  return {};
}

QString RemoteTransaction::stage(const QString& relativePath, const QString& source) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return source + QStringLiteral(": ") + in.errorString();
  return stageFrom(relativePath, in);
}

QString RemoteTransaction::stageBytes(const QString& relativePath, const QByteArray& bytes) {
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  return stageFrom(relativePath, in);
}

QString RemoteTransaction::stageFrom(const QString& relativePath, QIODevice& in) {
  const QFileInfo relative(relativePath);
  const QString subfolder = relative.path() == QLatin1String(".") ? QString() : relative.path();
  if (const QString why = makeFolders(subfolder); !why.isEmpty()) return why;
  File file;
  file.relative = relativePath;
  // Beside its place, so that naming it is a rename within one folder of one file system.
  // Named for this computer and process, so that a later run knows a leftover of an ended one.
  file.staged = path((subfolder.isEmpty() ? QString() : subfolder + QLatin1Char('/')) +
                     PrivateNames::next(PrivateNames::kServerStaged));
  SftpSession::Status status;
  const std::optional<QByteArray> handle = session_.create(file.staged, true, 0644, &status);
  if (!handle) return failed(relativePath, status);
  files_.push_back(file);
  status = copyUp(session_, *handle, in);
  // Flushed to the server's disk before it is named, where the server can be asked to.
  if (status.ok() && session_.offers(QStringLiteral("fsync@openssh.com"))) status = session_.sync(*handle);
  const SftpSession::Status closed = session_.close(*handle);
  if (status.ok()) status = closed;
  if (!status.ok()) return failed(relativePath, status);
  const std::optional<SftpSession::Attributes> written = session_.stat(files_.back().staged, &status);
  if (!written || written->size != uint64_t(in.size()))
    return failed(relativePath, status.ok() ? SftpSession::Status{SftpSession::kFailure,
                                                                  QStringLiteral("not all of it arrived")}
                                            : status);
  files_.back().size = *written->size;
  files_.back().modified = written->modified.value_or(0);
  return {};
}

// The journal goes first: whatever a cut commit named, the journal already holds.
QString RemoteTransaction::writeJournal() {
  if (const QString why = makeFolders(QString(kBackups) + QLatin1Char('/') + runName_); !why.isEmpty())
    return why;
  QByteArray text;
  for (File& file : files_) {
    SftpSession::Status status;
    const std::optional<SftpSession::Attributes> there = session_.lstat(path(file.relative), &status);
    if (!there && status.code != SftpSession::kNoSuchFile) return failed(file.relative, status);
    if (there && !there->isRegularFile())
      return path(file.relative) + QStringLiteral(" is no regular file: not replaced");
    // A file this run already replaced keeps its first backup, the one undo brings back; the run's
    // own file in between is journaled as nothing to keep.
    file.overRunsOwn = there && session_.lstat(backupPath(file.relative), &status).has_value();
    file.replaces = there && !file.overRunsOwn;
    text += (file.replaces ? "replaced " : "added ") + QFile::encodeName(file.relative) + '\t' +
            QByteArray::number(file.size) + ' ' + QByteArray::number(file.modified) + '\n';
  }
  journalAdded_ = uint64_t(text.size());
  // One journal a run: each archive's commit adds its lines where the journal ends.
  const QString journal = backupPath(QStringLiteral("journal.txt"));
  SftpSession::Status status;
  const std::optional<SftpSession::Attributes> earlier = session_.lstat(journal, &status);
  if (earlier && !earlier->isRegularFile()) return journal + QStringLiteral(" is no regular file");
  journalSize_ = earlier ? earlier->size.value_or(0) : 0;
  journalStarted_ = !earlier;
  return addToJournal(journalSize_, text);
}

// Writes `text` into the run's journal at `offset` (where it ends), flushed.
QString RemoteTransaction::addToJournal(uint64_t offset, const QByteArray& text) {
  SftpSession::Status status;
  const std::optional<QByteArray> handle =
      session_.openForAdding(backupPath(QStringLiteral("journal.txt")), &status);
  if (!handle) return failed(kBackups + QLatin1Char('/') + runName_ + QStringLiteral("/journal.txt"), status);
  status = session_.write(*handle, offset, text);
  if (status.ok() && session_.offers(QStringLiteral("fsync@openssh.com"))) status = session_.sync(*handle);
  const SftpSession::Status closed = session_.close(*handle);
  if (!status.ok() || !closed.ok())
    return failed(QStringLiteral("the journal"), status.ok() ? closed : status);
  return {};
}

// Keeps the file `file` replaces in the run's backup: a second name where the server offers hard
// links (the file stays in place until the staged one takes its name), else moved there.
QString RemoteTransaction::keepReplaced(File& file) {
  const QFileInfo relative(file.relative);
  if (relative.path() != QLatin1String("."))
    if (const QString why =
            makeFolders(QString(kBackups) + QLatin1Char('/') + runName_ + QLatin1Char('/') + relative.path());
        !why.isEmpty())
      return why;
  if (session_.offers(QStringLiteral("hardlink@openssh.com")) &&
      session_.offers(QStringLiteral("posix-rename@openssh.com"))) {
    const SftpSession::Status linked = session_.hardlink(path(file.relative), backupPath(file.relative));
    file.backedUp = linked.ok();
    if (file.backedUp) return {};
  }
  const SftpSession::Status moved = session_.rename(path(file.relative), backupPath(file.relative));
  if (!moved.ok()) return failed(file.relative, moved);
  file.backedUp = file.keptAside = true;
  return {};
}

// Without posix-rename a name is not given over a file: the run's own earlier file waits under a
// staged name beside it (what a killed run leaves so goes with the next run there), until the
// commit is whole.
QString RemoteTransaction::setRunsOwnAside(File& file) {
  if (session_.offers(QStringLiteral("posix-rename@openssh.com"))) return {};
  const QString subfolder = QFileInfo(file.relative).path();
  const QString aside = path((subfolder == QLatin1String(".") ? QString() : subfolder + QLatin1Char('/')) +
                             PrivateNames::next(PrivateNames::kServerStaged));
  if (const SftpSession::Status moved = session_.rename(path(file.relative), aside); !moved.ok())
    return failed(file.relative, moved);
  file.aside = aside;
  return {};
}

QString RemoteTransaction::name(File& file) {
  const SftpSession::Status named = session_.rename(file.staged, path(file.relative));
  if (!named.ok()) return failed(file.relative, named);
  file.named = true;
  return {};
}

QString RemoteTransaction::commit() {
  if (files_.empty()) return {};
  QString why = writeJournal();
  for (File& file : files_) {
    if (!why.isEmpty()) break;
    if (file.replaces) why = keepReplaced(file);
    if (file.overRunsOwn && why.isEmpty()) why = setRunsOwnAside(file);
    if (why.isEmpty()) why = name(file);
  }
  // The journal says the commit is whole: lines no such mark follows are a commit cut short, which
  // the next run there takes back.
  if (why.isEmpty()) why = addToJournal(journalSize_ + journalAdded_, "named\n");
  if (why.isEmpty()) {
    for (const File& file : files_)
      if (!file.aside.isEmpty()) session_.remove(file.aside);
    files_.clear();
    madeFolders_.clear();
    return {};
  }
  takeBack();
  return why;
}

// Puts the folder back as it was: each file named is staged again, and each file replaced comes
// back from the backup (or, still in place, loses its second name there).
void RemoteTransaction::takeBack() {
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    const bool wasNamed = file->named;
    if (file->named && session_.rename(path(file->relative), file->staged).ok()) file->named = false;
    if (!file->named && !file->aside.isEmpty() && session_.rename(file->aside, path(file->relative)).ok())
      file->aside.clear();
    if (file->named || !file->backedUp) continue;  // a file left named stays as the journal says
    if (file->keptAside || wasNamed)
      session_.rename(backupPath(file->relative), path(file->relative));
    else
      session_.remove(backupPath(file->relative));
  }
  // The journal loses this commit's lines: the run's earlier archives stay in it.
  if (journalStarted_)
    session_.remove(backupPath(QStringLiteral("journal.txt")));
  else
    session_.truncate(backupPath(QStringLiteral("journal.txt")), journalSize_);
}

QList<SftpSession::Entry> RemoteTransaction::removeLeftovers(SftpSession& session, const QString& folder,
                                                             const QList<SftpSession::Entry>& entries) {
  QList<SftpSession::Entry> remaining;
  for (const SftpSession::Entry& entry : entries) {
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(entry.attributes.modified.value_or(0));
    if (entry.name.startsWith(PrivateNames::kServerStaged) && entry.attributes.isRegularFile() &&
        PrivateNames::isLeftover(entry.name, modified) &&
        session.remove(folder + QLatin1Char('/') + entry.name).ok())
      continue;
    remaining << entry;
  }
  return remaining;
}

void RemoteTransaction::drop() {
  for (const File& file : files_)
    if (!file.named) session_.remove(file.staged);
  files_.clear();
  for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
    session_.removeFolder(path(*folder));  // refused where it holds anything
  madeFolders_.clear();
}
