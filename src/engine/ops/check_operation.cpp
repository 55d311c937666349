/*
 * Reads the packages of game folders and reports on them without writing anything. plan() first
 * tests the inputs with whyRefused(). On a refusal it records only that reason and marks the
 * outcome both failed and refused. Otherwise it notes where each folder's search paths come from,
 * then runs PackageCheck over all the folders with the redirect and the inis. It keeps the
 * report's lines, rows and counts in outcome_, which description() and carryOut() both return
 * unchanged.
 */
#include "engine/ops/check_operation.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <utility>

#include "engine/install/redirect_copies.h"
#include "engine/package/game_layout.h"
#include "engine/package/package_check.h"

namespace {
// Where a folder's search paths come from, in words: the ini of the build this machine runs, or
// the one given for a server there.
QString searchPathsOf(const QString& folder, const QString& givenIni) {
  const GameLayout::SearchIni search = GameLayout::searchIniOf(folder, givenIni);
  const QString ini = search.file;
  const QFileInfo info(search.pathIn(folder));
  // A symlink is never read, even when it points at a file. An existing non-file or a link gets
  // the second wording, and only an absent path gets the third.
  if (info.isFile() && !info.isSymLink()) return QStringLiteral("search paths from ") + ini;
  if (info.exists() || info.isSymLink())
    return ini + QStringLiteral(" is no regular file (not read): the game's own search paths");
  return QStringLiteral("no ") + ini + QStringLiteral(", the game's own search paths");
}
}  // namespace

CheckOperation::CheckOperation(GameFolders folders) : folders_(std::move(folders)) {}

QString CheckOperation::whyRefused() const {
  // The given inis are tested first, in hash order. The first one that fails is the only reason
  // returned.
  for (auto ini = folders_.inis.cbegin(); ini != folders_.inis.cend(); ++ini) {
    const QFileInfo info(ini.value());
    if (!info.exists()) return ini.value() + QStringLiteral(": no such file");
    if (!info.isFile()) return ini.value() + QStringLiteral(": not a regular file");
  }
  for (const QString& folder : folders_.folders) {
    if (!QFileInfo(folder).isDir()) return folder + QStringLiteral(": not a folder");
    // The first unreadable folder ends the tests with its reason.
    if (const QString why = PackageCheck::whyUnreadable(folder); !why.isEmpty()) return why;
  }
  // An empty redirect skips the folder test but is still passed to whyNotARedirect, whose answer
  // is the last test.
  if (!folders_.redirect.isEmpty() && !QFileInfo(folders_.redirect).isDir())
    return folders_.redirect + QStringLiteral(": not a folder");
  return RedirectCopies::whyNotARedirect(folders_.redirect, folders_.folders);
}

void CheckOperation::plan(const OperationProgress& progress) {
  // Reset, so that calling plan() again does not carry over earlier findings.
  outcome_ = {};
  if (const QString why = whyRefused(); !why.isEmpty()) {
    outcome_.problems << why;
    outcome_.failed = outcome_.refused = true;
    return;
  }
  for (const QString& folder : folders_.folders)
    outcome_.notes << folder + QStringLiteral(": ") + searchPathsOf(folder, folders_.inis.value(folder));
  const PackageCheck::Report report =
      PackageCheck::check(folders_.folders, progress, folders_.redirect, folders_.inis);
  outcome_.lines = report.textLines();
  outcome_.rows = report.tsvRows();
  // An unusable report keeps its lines and rows but gets no counts note, and it is marked refused
  // as well as failed.
  if (report.unusable()) {
    outcome_.failed = outcome_.refused = true;
    return;
  }
  if (!report.findings.empty())
    outcome_.notes << QStringLiteral("%1 error(s), %2 note(s)").arg(report.errors()).arg(report.notes());
  // Only errors fail the check; notes alone leave it passing.
  outcome_.failed = report.errors() > 0;
}
