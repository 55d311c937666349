#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The add-ons the ledgers of some game folders list, each once over all of them: for the list
// vorlund-install prints and the window of installed add-ons. Reads only.
struct AddonListing {
  struct Entry {
    QString name;
    QByteArray id;
    QString installed;  // the newest install, ISO 8601 in UTC
    int files = 0;
    uint64_t bytes = 0;    // the size of its files as installed
    QStringList folders;   // the folders that list it
    QStringList neededBy;  // add-ons whose packages import a package of it, in the same folder
  };
  std::vector<Entry> entries;  // in the order the first folder listed them
  QStringList problems;        // a folder that is not there, a ledger that cannot be read

  static AddonListing read(const QStringList& gameFolders);
  // "2026-12-14 10:05" in local time.
  static QString shownDate(const QString& installed);
};
