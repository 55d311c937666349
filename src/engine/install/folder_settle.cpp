#include "engine/install/folder_settle.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include "engine/install/backup_journal.h"
#include "engine/install/install_transaction.h"
#include "engine/install/naming_record.h"
#include "engine/ledger/folder_ledger.h"

namespace {
// Takes back an uninstall a kill cut short, when it is still the folder's newest run.
void takeBackUnfinished(const QString& folder, const QStringList& runs) {
  if (runs.isEmpty()) return;
  const QStringList names =
      QDir(BackupJournal::backupFolderOf(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  BackupJournal::Undone undone;
  if (!names.isEmpty() && runs.contains(names.last())) BackupJournal::undoNewest(folder, undone, false);
}
}  // namespace

namespace FolderSettle {

void settle(const QString& folder, bool uninstalls) {
  // First the names: the ledger's version of a commit that was cut goes with it, that of a whole
  // one then takes its place.
  NamingRecord::takeBackCut(folder);
  const QStringList unfinished = FolderLedger::settleIn(folder, uninstalls);
  if (uninstalls) takeBackUnfinished(folder, unfinished);
  InstallTransaction::removeLeftovers(folder);
}

}  // namespace FolderSettle
