#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "engine/ledger/addon_ledger.h"
#include "engine/remote/sftp_session.h"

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

  // Folders given as ssh:// addresses are read on their servers, reached with `servers` (the
  // add-ons a server's add-ons need are not looked for there).
  static AddonListing read(const QStringList& gameFolders, const SftpSession::Options& servers = {});
  // "2026-12-14 10:05" in local time.
  static QString shownDate(const QString& installed);

 private:
  void add(const QString& folder, const AddonLedger& ledger, const QHash<QByteArray, QSet<QString>>& needs);
  QHash<QByteArray, size_t> index_;  // add-on id -> its entry
};
