// Any bytes as a game folder's ledger of add-ons (it may lie on a share others write to): it is
// read or refused with a reason; one read is written back to the same ledger; every path it hands
// out stays below the folder; and forgetting each of its add-ons in turn leaves it empty.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/ledger/addon_ledger.h"

namespace {
bool staysBelow(const QString& path) {
  return !path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QChar(u'\0')) &&
         !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString why;
  std::optional<AddonLedger> ledger = AddonLedger::fromText(bytes, &why);
  if (!ledger) {
    if (why.isEmpty()) std::abort();
    return 0;
  }
  QString again;
  const std::optional<AddonLedger> reread = AddonLedger::fromText(ledger->text(ledger->lastWriter()), &again);
  if (!reread || reread->text(reread->lastWriter()) != ledger->text(ledger->lastWriter())) std::abort();
  for (const AddonLedger::Addon& addon : ledger->addons())
    for (const AddonLedger::File& file : addon.files)
      if (!staysBelow(file.path) || (file.replaced && !staysBelow(file.kept))) std::abort();
  std::vector<QByteArray> ids;
  for (const AddonLedger::Addon& addon : ledger->addons()) ids.push_back(addon.id);
  for (const QByteArray& id : ids) ledger->forget(id);
  if (!ledger->isEmpty()) std::abort();
  return 0;
}
