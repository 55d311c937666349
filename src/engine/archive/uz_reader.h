#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/archive/entry_writer.h"

// A .uz file (a package the game's compressor made, as redirects and the game's CD hold them) read
// as an archive of one entry: the package, named as the .uz without ".uz" ("DM-Foo.unr.uz" holds
// "DM-Foo.unr"), so it is routed by that ending like any entry. The file is decoded when it is
// listed; a .uz that does not decode whole, is larger than kMaxSize once decoded (or than memory allows), or
// does not hold an Unreal package is damaged (321).
class UzReader : public ArchiveReader {
 public:
  // Decoded in memory: a .uz claiming more than any real package (a bomb) is refused at this.
  static constexpr uint64_t kMaxSize = uint64_t{256} << 20;

  // Whether `name` is a package's .uz ("DM-Foo.unr.uz"), which installs as "DM-Foo.unr".
  static bool isPackageUz(const QString& name);
  // The package a .uz named `outer` holds, decoded from `uz`; raises 321 when it does not decode
  // whole, is larger than kMaxSize, or is no Unreal package. `note` says what the .uz calls itself
  // when that differs from its name beyond letter case (empty otherwise).
  static QByteArray packageIn(const QByteArray& uz, const QString& outer, QString& note);

  std::vector<ArchiveEntry> list(const QString& archive) override;
  void extractAs(const ArchiveEntry& entry, const QString& folder, const QString& fileName) override;
  void readEntry(const ArchiveEntry& entry, const Take& take) override;
  void close() override { data_ = QByteArray(); }
  // A .uz whose stored name differs from its own beyond letter case: what it calls itself.
  QString note() const override { return note_; }

 private:
  QByteArray data_;  // the package, decoded
  QString note_;
  EntryWriter writer_;
};
