#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

// Edits fields of a zip archive in place, in both the local and the central header, to make the
// damaged and hostile archives that libzip would never write.
namespace ZipCrafting {
void setCrc(const QString& archive, int entry, uint32_t crc);
void setMethod(const QString& archive, int entry, uint16_t method);
void setUncompressedSize(const QString& archive, int entry, uint32_t size);
void setUtf8Flag(const QString& archive, int entry);
// Overwrites the start of an entry's stored (compressed) data.
void overwriteData(const QString& archive, int entry, const QByteArray& bytes);
// Adds a second central entry, named `name` (same length), that points at the same data.
void duplicateCentralEntry(const QString& archive, int entry, const QByteArray& name);
// Makes a stored entry's data run on over the next entry's header and data.
void stretchOverNext(const QString& archive, int entry);
// Writes stored entries with exactly these raw names (an empty one included).
void writeStored(const QString& archive, const std::vector<std::pair<QByteArray, QByteArray>>& entries);
// Writes a one-entry, stored archive in zip64 form.
void writeZip64(const QString& archive, const QByteArray& name, const QByteArray& data);
}  // namespace ZipCrafting
