#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The add-ons installed in one game folder, kept beside its backups as Vorlund-Backup/ledger.txt.
// An add-on is one source archive, known by the SHA-1 of its bytes; the ledger lists them in the
// order they were installed, each with the files it installed. A file belongs to the last add-on
// that wrote it; what each add-on replaced is kept in the run backup its record names, so the
// versions of a file stack up in the backups, the oldest (the game's own, or nothing) at the bottom.
class AddonLedger {
 public:
  struct File {
    QString path;           // below the game folder, as named there ("Maps/DM-Foo.unr")
    uint64_t size = 0;      // as installed
    QByteArray digest;      // of the bytes installed (FileDigest; a SHA-1 in hex in older lines)
    QString guid;           // a package's GUID as text; empty for other files
    bool replaced = false;  // it replaced a file, which is kept at `kept`
    QString kept;           // below Vorlund-Backup ("2026-12-14_10-00-00/Maps/DM-Foo.unr"), when replaced
  };
  // A line of the game's ini the add-on put there (ServerPackages=InstaGibPlus_v11): its uninstall
  // takes it out again, and a line it did not put there is not its to take.
  struct IniLine {
    QString ini;                                  // below the game folder ("System64/UnrealTournament.ini")
    QString key;                                  // "ServerPackages"
    QString value;                                // "InstaGibPlus_v11"
    bool operator==(const IniLine& other) const;  // the same line, letter case aside
  };
  struct Addon {
    QByteArray id;      // SHA-1 of the archive's bytes, in hex
    QString name;       // the archive's file name
    QString installed;  // when it was (last) installed, ISO 8601 in UTC
    std::vector<File> files;
    const File* file(const QString& path) const;
    mutable QByteArray lines;  // its lines as text() writes them; empty until written, or once changed
    std::vector<IniLine> iniLines;
  };

  static constexpr const char* kFileName = "ledger.txt";
  // The largest list read: far beyond any real folder's, and a bound on what a planted file costs.
  static constexpr int64_t kMaxSize = 256 * 1024 * 1024;
  // The ledger of a game folder, and the copy a run keeps of it in its backup (for undo).
  static QString pathIn(const QString& gameFolder);
  static QString keptCopyIn(const QString& runFolder);

  // The ledger of `gameFolder`: empty when it has none; none, with why, when it cannot be read.
  static std::optional<AddonLedger> read(const QString& gameFolder, QString* why);
  static std::optional<AddonLedger> fromText(const QByteArray& text, QString* why);
  // The ledger as its file holds it; `writtenBy` ("install 2026-12-14_10-00-00") says which run
  // wrote this version, and is read back by lastWriter().
  QByteArray text(const QString& writtenBy = QString()) const;
  // One add-on's lines as text() writes them, and the add-on back from such lines (none, with
  // why, when they are damaged).
  static const QByteArray& linesOf(const Addon& addon);
  static std::optional<Addon> addonFromLines(const QByteArray& lines, QString* why);
  const QString& lastWriter() const { return writtenBy_; }

  const std::vector<Addon>& addons() const { return addons_; }
  bool isEmpty() const { return addons_.empty(); }
  // The add-on `nameOrId` names: its archive's file name (letter case ignored), its id, or the
  // first 8 or more digits of its id. None when it names none, or more than one.
  const Addon* find(const QString& nameOrId) const;
  const Addon* findId(const QByteArray& id) const;
  // The add-on that wrote `path` last; none when no add-on of the ledger wrote it.
  const Addon* ownerOf(const QString& path) const;
  // Every path an add-on of the ledger wrote, by EntryNames::sameFileKey(), with the add-on that
  // wrote it last: for questions about many files at once.
  QHash<QString, const Addon*> owners() const;
  // The add-on that wrote `path` after `addon` did, if any (the next one up its stack).
  const Addon* writerAfter(const Addon& addon, const QString& path) const;

  // `addon` was installed now, its files as the install left them. The same archive installed
  // again stays one add-on: it moves to the top, and where it was the top of a file already, what
  // it replaced then stays what it replaced.
  void recordInstall(Addon addon);
  // The add-on `id` put `line` in an ini; no other add-on owns that line from now on (it replaced
  // the line of an older version in place). False when the ledger does not list `id`.
  bool recordIniLine(const QByteArray& id, const IniLine& line);
  // The add-on that put `line` there, if any.
  const Addon* ownerOfIniLine(const IniLine& line) const;
  // `id` is gone from the folder. Where a later add-on wrote one of its files, that add-on takes
  // over what `id` had replaced, so that the file's stack goes on without `id`'s version.
  void forget(const QByteArray& id);
  // The run folders (names below Vorlund-Backup) that hold files the add-ons replaced: kept until
  // those add-ons are uninstalled.
  QSet<QString> keptRuns() const;

 private:
  // Hands `addon`'s record of `path` to the writer after it (that writer now replaced what it did).
  void handOver(const Addon& addon, const QString& path);

  std::vector<Addon> addons_;  // in the order they were installed
  QString writtenBy_;
};
