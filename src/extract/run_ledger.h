#pragma once

#include <QSet>
#include <QString>

// Which archives of the current run could not be installed in some destination. The last pass
// leaves such an archive in the source folder: nothing is moved or deleted that not every
// destination received whole.
namespace RunLedger {
void clear();
void markFailed(const QString& archive);
bool hasFailed(const QString& archive);
}  // namespace RunLedger
