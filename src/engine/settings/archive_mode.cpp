/*
 * Maps each ArchiveMode to its stored text and back through one table, so both directions stay in
 * step.
 */
#include "engine/settings/archive_mode.h"

#include <QLatin1String>
#include <QString>

namespace {
struct ModeName {
  ArchiveMode mode;
  const char* text;
};
constexpr ModeName kModeNames[] = {
    {ArchiveMode::Move, "Move"},
    {ArchiveMode::Delete, "Delete"},
    {ArchiveMode::Copy, "Copy"},
    {ArchiveMode::DoNothing, "Do Nothing"},
};
}  // namespace

ArchiveMode parseArchiveMode(const QString& stored) {
  // The match is exact and case-sensitive; any other text, the empty one included, gives Unknown.
  for (const ModeName& name : kModeNames)
    if (stored == QLatin1String(name.text)) return name.mode;
  return ArchiveMode::Unknown;
}

QString archiveModeText(ArchiveMode mode) {
  for (const ModeName& name : kModeNames)
    if (name.mode == mode) return QString::fromUtf8(name.text);
  // Unknown, which the table lacks, gives an empty text.
  return {};
}
