/*
 * Reads the add-on lists of local or ssh folders and turns them into lines for people and rows for
 * scripts, writing nothing. plan() chooses one of two readings. With no names or ids given,
 * listAddons() shows every add-on once over all the folders. Otherwise listFiles() shows the files
 * of each named add-on, folder by folder. Both copy the reader's problems into outcome_, and
 * plan() marks it failed when there are any. description() and carryOut() return that same
 * outcome.
 */
#include "engine/ops/list_operation.h"

#include <QLatin1Char>
#include <utility>

#include "engine/install/addon_files.h"
#include "engine/install/addon_listing.h"

ListOperation::ListOperation(QStringList folders, QStringList namesOrIds, SftpSession::Options servers)
    : folders_(std::move(folders)), namesOrIds_(std::move(namesOrIds)), servers_(std::move(servers)) {}

void ListOperation::plan(const OperationProgress& progress) {
  outcome_ = {};
  if (namesOrIds_.isEmpty())
    listAddons();
  else
    listFiles();
  // Failure comes only from problems, so an empty listing with no problems succeeds.
  outcome_.failed = !outcome_.problems.isEmpty();
  // The reading counts as one step, reported as 1 of 1 once it is done.
  if (progress) progress(1, 1);
}

void ListOperation::listAddons() {
  const AddonListing listing = AddonListing::read(folders_, servers_);
  outcome_.problems = listing.problems;
  for (const AddonListing::Entry& entry : listing.entries) {
    // The row keeps the full id and the raw installed value, and joins multi-valued fields with
    // ';', so every row has six fields.
    outcome_.rows << QStringList{entry.name,
                                 QString::fromLatin1(entry.id),
                                 entry.installed,
                                 QString::number(entry.files),
                                 entry.folders.join(QLatin1Char(';')),
                                 entry.neededBy.join(QLatin1Char(';'))};
    // Empty when nothing needs the add-on, so the line ends right after its folders.
    const QString neededBy = entry.neededBy.isEmpty()
                                 ? QString()
                                 : QStringLiteral("  needed by ") + entry.neededBy.join(QStringLiteral(", "));
    // Unlike the row, the line shows only the first 12 characters of the id and the installed
    // value as shownDate words it. The three-string arg fills %1 to %3, and the later calls fill
    // %4, then %5 and %6.
    outcome_.lines << QStringLiteral("%1  %2  %3  %4 file(s)  in %5%6")
                          .arg(entry.name, QString::fromLatin1(entry.id.left(12)),
                               AddonListing::shownDate(entry.installed))
                          .arg(entry.files)
                          .arg(entry.folders.join(QStringLiteral(", ")), neededBy);
  }
}

void ListOperation::listFiles() {
  const AddonFiles::Listing listing = AddonFiles::filesOf(folders_, namesOrIds_, servers_);
  outcome_.problems = listing.problems;
  for (const AddonFiles::AddonRows& addon : listing.addons) {
    outcome_.lines << QStringLiteral("%1  %2  in %3")
                          .arg(addon.name, QString::fromLatin1(addon.id.left(12)),
                               addon.folders.join(QStringLiteral(", ")));
    for (const AddonFiles::FileRow& file : addon.files) {
      const QString how = file.replaced ? QStringLiteral("replaced") : QStringLiteral("added");
      // replacedWhat and replacedBy go into the row even when they are empty, so every file row
      // has seven fields.
      outcome_.rows << QStringList{addon.name, file.folder,       file.path,      QString::number(file.size),
                                   how,        file.replacedWhat, file.replacedBy};
      QString line =
          QStringLiteral("  %1/%2  %3 bytes  %4").arg(file.folder, file.path).arg(file.size).arg(how);
      // Each bracketed or trailing note is appended only when its field is non-empty.
      if (!file.replacedWhat.isEmpty())
        line += QStringLiteral(" (the version of ") + file.replacedWhat + QLatin1Char(')');
      if (!file.replacedBy.isEmpty()) line += QStringLiteral("; written since by ") + file.replacedBy;
      outcome_.lines << line;
    }
  }
}
