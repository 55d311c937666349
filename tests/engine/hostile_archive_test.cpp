// Hostile and damaged archives, each in a real batch run of the engine in Delete mode with the
// local and one network destination, between two good archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>
#include <string>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/read_only_folder.h"
#include "support/zip_builder.h"
#include "support/zip_crafting.h"

namespace {

// An Installed row must leave the hostile archive deleted from the source, show no message, and
// put exactly its `installed` files into both game folders. A Refused row must leave the archive's
// bytes and modification time as they were, show its error number and explain itself in a line.
enum class Outcome { Refused, Installed };

struct HostileRow {
  const char* label;
  void (*make)(const QString& archive);
  Outcome outcome;
  // Compared as the text "error ? N" in a message; Installed rows carry 0, which is never read.
  int error;              // the number shown for a refused archive
  // Paths relative to each destination; the test adds the two good maps and sorts before
  // comparing, so order here does not matter.
  QStringList installed;  // what an installed archive leaves in each game folder
  bool needsSmallDisk = false;
};

// GoogleTest prints a parameter through this overload, so a failure names the row by its label
// rather than dumping the struct.
void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.label; }

// The stored flag marks the entry as uncompressed; the bad-CRC row depends on its text appearing
// as written so that patchFile can find it.
ZipEntry stored(const char* name, const QByteArray& data) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.stored = true;
  return e;
}

QByteArray big(char fill, int size) { return QByteArray(size, fill); }

const HostileRow kRows[] = {
    {"not a zip",
     [](const QString& a) { writeFile(a, "plain text, not an archive"); },
     Outcome::Refused,
     321,
     {}},
    {"empty file", [](const QString& a) { writeFile(a, QByteArray()); }, Outcome::Refused, 321, {}},
    {"truncated mid-data",
     [](const QString& a) {
       // Keeping 30000 of the archive's bytes cuts the 50000-byte stored entry partway through, so
       // nothing after it remains.
       writeZip(a, {stored("DM-T.unr", big('t', 50000))});
       writeFile(a, readFile(a).left(30000));
     },
     Outcome::Refused,
     321,
     {}},
    {"missing end record",
     [](const QString& a) {
       writeZip(a, {entry("DM-E.unr")});
       // Dropping the last 22 bytes removes the end record, whose fixed part is 22 bytes long.
       writeFile(a, readFile(a).chopped(22));
     },
     Outcome::Refused,
     321,
     {}},
    // A valid archive that holds nothing: installed (nothing to route), logged, and deleted.
    {"zero entries",
     [](const QString& a) { writeFile(a, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); },
     Outcome::Installed,
     0,
     {}},
    {"bad CRC stored",
     [](const QString& a) {
       writeZip(a, {stored("DM-C.unr", big('c', 3000) + "end-of-map")});
       // Changing the case of one letter keeps every size the same, so only the data no longer
       // matches its checksum.
       patchFile(a, "end-of-map", "END-of-map");
     },
     Outcome::Refused,
     321,
     {}},
    {"bad CRC deflated",
     [](const QString& a) {
       writeZip(a, {entry("DM-D.unr")});
       // The data stays intact; only entry 0's recorded checksum is overwritten.
       ZipCrafting::setCrc(a, 0, 0x12345678);
     },
     Outcome::Refused,
     321,
     {}},
    {"corrupt deflate stream",
     [](const QString& a) {
       ZipEntry e = entry("DM-Z.unr");
       e.data = big('z', 20000);
       writeZip(a, {e});
       // Sixteen 0xff bytes written over the compressed data break the deflate stream while the
       // headers stay consistent.
       ZipCrafting::overwriteData(a, 0, QByteArray(16, '\xff'));
     },
     Outcome::Refused,
     321,
     {}},
    {"encrypted entry",
     [](const QString& a) {
       ZipEntry e = entry("DM-X.unr");
       e.encrypted = true;
       writeZip(a, {e});
     },
     Outcome::Refused,
     321,
     {}},
    {"unknown compression method",
     [](const QString& a) {
       writeZip(a, {entry("DM-M.unr")});
       // Entry 0's compression method is set to a value the row treats as unknown.
       ZipCrafting::setMethod(a, 0, 99);
     },
     Outcome::Refused,
     321,
     {}},
    {"entry longer than its header says",
     [](const QString& a) {
       ZipEntry e = entry("DM-L.unr");
       e.data = big('l', 10000);
       writeZip(a, {e});
       // The header now claims 4000 bytes while the data inflates to 10000.
       ZipCrafting::setUncompressedSize(a, 0, 4000);
     },
     Outcome::Refused,
     321,
     {}},
    {"entry shorter than its header says",
     [](const QString& a) {
       ZipEntry e = entry("DM-S.unr");
       e.data = big('s', 10000);
       writeZip(a, {e});
       // The reverse: the header claims 20000 bytes, but the data inflates to only 10000.
       ZipCrafting::setUncompressedSize(a, 0, 20000);
     },
     Outcome::Refused,
     321,
     {}},
    {"declared size beyond the free space",
     [](const QString& a) {
       ZipEntry e = entry("DM-Huge.unr");
       e.data = big('h', 10000);
       writeZip(a, {e});
       // 0x7FFFFFFF is 2147483647 bytes, far beyond the 4194304-byte small disk, so this row
       // expects its own error number, 61, rather than 321.
       ZipCrafting::setUncompressedSize(a, 0, 0x7FFFFFFF);
     },
     Outcome::Refused,
     61,
     {},
     true},
    {"overlapping entries, full form",
     [](const QString& a) {
       writeZip(a, {stored("DM-A.unr", big('a', 4000))});
       // A second central entry named DM-B.unr is added for entry 0's data, so two names claim one
       // region of the file.
       ZipCrafting::duplicateCentralEntry(a, 0, "DM-B.unr");
     },
     Outcome::Refused,
     321,
     {}},
    {"overlapping entries, quoted form",
     [](const QString& a) {
       writeZip(a, {stored("DM-A.unr", big('a', 4000)), stored("DM-B.unr", big('b', 4000))});
       ZipCrafting::stretchOverNext(a, 0);
     },
     Outcome::Refused,
     321,
     {}},
    {"paths that climb out or are absolute",
     [](const QString& a) {
       // Only bare names survive: "../../x.unr" lands in Maps, "/abs/x.u" and "..\\..\\y.u" in
       // System, and "C:\\x.utx" in Textures, as the expected list shows; backslashes count as
       // separators.
       writeZip(a, {entry("../../x.unr"), entry("/abs/x.u"), entry("..\\..\\y.u"), entry("C:\\x.utx")});
     },
     Outcome::Installed,
     0,
     {"Maps/x.unr", "System/x.u", "System/y.u", "Textures/x.utx"}},
    {"a symlink entry",
     [](const QString& a) {
       ZipEntry link = entry("DM-Link.unr");
       link.data = "/etc/passwd";
       link.symlink = true;
       // The link must not be created, and its target must not be read or written; only
       // DM-Real.unr is expected.
       writeZip(a, {link, entry("DM-Real.unr")});
     },
     Outcome::Installed,
     0,
     {"Maps/DM-Real.unr"}},
    {"names that are no file names",
     [](const QString& a) {
       // ".", ".." and a folder entry carry no file name, so they are skipped while DM-Ok.unr
       // installs.
       writeZip(a, {entry("."), entry(".."), entry("Maps/"), entry("DM-Ok.unr")});
     },
     Outcome::Installed,
     0,
     {"Maps/DM-Ok.unr"}},
    {"an empty name",
     [](const QString& a) {
       ZipCrafting::writeStored(a, {{"", "nameless"}, {"DM-Named.unr", "named"}});
     },
     Outcome::Installed,
     0,
     {"Maps/DM-Named.unr"}},
    {"a name of 300 bytes",
     [](const QString& a) { writeZip(a, {entry(QByteArray(296, 'n').append(".unr").constData())}); },
     Outcome::Refused,
     321,
     {}},
    {"control characters in a name",
     [](const QString& a) { writeZip(a, {entry("DM-Bad\r\nName.unr")}); },
     Outcome::Refused,
     321,
     {}},
    {"a C1 control character (CSI) in a name",
     [](const QString& a) {
       // Flagged UTF-8, as an archiver that writes U+009B marks it.
       writeZip(a, {entry("DM-Csi\xc2\x9b"
                          "2J.unr")});
       ZipCrafting::setUtf8Flag(a, 0);
     },
     Outcome::Refused,
     321,
     {}},
    {"a line separator in a name",
     [](const QString& a) { writeZip(a, {entry("DM-Line\xe2\x80\xa8x.zip: installed.unr")}); },
     Outcome::Refused,
     321,
     {}},
    {"a paragraph separator in a name",
     [](const QString& a) { writeZip(a, {entry("DM-Para\xe2\x80\xa9.unr")}); },
     Outcome::Refused,
     321,
     {}},
    {"one bare name twice",
     [](const QString& a) {
       ZipEntry first = entry("one/DM-Twice.unr"), second = entry("two/DM-Twice.unr");
       // Both entries reduce to the same bare name, so each game folder ends up with one
       // DM-Twice.unr; which entry supplied it is not checked.
       writeZip(a, {first, second});
     },
     Outcome::Installed,
     0,
     {"Maps/DM-Twice.unr"}},
    {"CP437 names",
     [](const QString& a) { writeZip(a, {entry("DM-M\x81ll.unr")}); },
     Outcome::Installed,
     0,
     {QStringLiteral("Maps/DM-M\u00fcll.unr")}},
    {"invalid UTF-8 with the UTF-8 flag",
     [](const QString& a) {
       writeZip(a, {entry("DM-\xff\xfe.unr")});
       // Unlike the CP437 row, where an unflagged 0x81 reads as "ü", these bytes are flagged as
       // UTF-8 but are not valid UTF-8, so the archive is refused.
       ZipCrafting::setUtf8Flag(a, 0);
     },
     Outcome::Refused,
     321,
     {}},
    {"a small zip64 archive",
     [](const QString& a) { ZipCrafting::writeZip64(a, "DM-Wide.unr", big('w', 5000)); },
     Outcome::Installed,
     0,
     {"Maps/DM-Wide.unr"}},
    {"a zip that contains itself",
     [](const QString& a) {
       writeZip(a, {entry("DM-Q.unr")});
       // readFile runs before writeZip replaces the file, so each pass wraps the previous archive
       // as "inner.zip"; ten passes plus the first give eleven levels.
       for (int level = 0; level < 10; ++level) writeZip(a, {ZipEntry{"inner.zip", readFile(a)}});
     },
     Outcome::Refused,
     321,
     {}},
};

class HostileArchiveTest : public RunFolderTest, public ::testing::WithParamInterface<HostileRow> {
 protected:
  QString source() const { return path(QStringLiteral("source")); }
  void addArchive(const QString& name, const std::vector<ZipEntry>& entries) {
    writeZip(QDir(source()).filePath(name), entries);
  }
  // The observer records events as prefixed strings; this only filters them by prefix.
  QStringList events(const QString& prefix) const { return observer.only(prefix); }
  // Every file below the test's folder except the game folders' and the log.
  QStringList filesOutsideGameFolders() const {
    QStringList files;
    // Paths come back relative to the root; the log is excluded because the run is expected to
    // write it.
    for (const QString& f : filesBesideBackups(root.path()))
      if (!f.startsWith(QLatin1String("game/")) && !f.startsWith(QLatin1String("net/")) &&
          f != QLatin1String("work/UT_history.log"))
        files << f;
    return files;
  }

  RecordingObserver observer;
};

TEST_P(HostileArchiveTest, NothingIsLostAndNothingLandsOutsideTheGameFolders) {
  const HostileRow& row = GetParam();
  std::unique_ptr<SmallDisk> disk;
  if (row.needsSmallDisk) {
    // The small disk is mounted over the game folder, so its System folder has to be made again on
    // it; the row is skipped if the disk cannot be set up.
    disk = std::make_unique<SmallDisk>(game(), 4 * 1024 * 1024);
    if (!disk->active()) GTEST_SKIP() << "needs a small disk: " << disk->why().toStdString();
    ASSERT_TRUE(QDir().mkpath(game() + QStringLiteral("/System")));  // a game folder on the small disk
  }
  addArchive(QStringLiteral("a-good.zip"), {entry("DM-Before.unr")});
  // The names sort as a-good, m-row and z-good, which places the hostile archive between the two
  // good ones.
  const QString hostile = QDir(source()).filePath(QStringLiteral("m-row.zip"));
  row.make(hostile);
  addArchive(QStringLiteral("z-good.zip"), {entry("DM-After.unr")});
  // The bytes and modification time recorded here later prove that a refused archive was not
  // touched.
  const QByteArray bytes = readFile(hostile);
  const QDateTime modified = QFileInfo(hostile).lastModified();
  // A symlink where a game file will go: replaced, and what it points at is left alone.
  const QString outside = path(QStringLiteral("outside.txt"));
  writeFile(outside, "not a game file");
  // The run must replace this link with a real file, checked by the isSymLink test below, and must
  // leave outside.txt unchanged.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(net() + "/Maps/DM-Before.unr").constData()),
            0);
  // Everything outside the game folders before the run, including outside.txt and all three
  // archives, is recorded here.
  QStringList before = filesOutsideGameFolders();

  InstallRun run(settings(ArchiveMode::Delete, true), SessionTotals{}, observer);
  run.run();

  // The good archives on either side were installed everywhere and deleted.
  for (const QString& destination : {game(), net()}) {
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Maps/DM-Before.unr")).isFile());
    EXPECT_FALSE(QFileInfo(destination + QStringLiteral("/Maps/DM-Before.unr")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/Maps/DM-After.unr")));
  }
  EXPECT_EQ(readFile(outside), QByteArray("not a game file"));
  // Delete mode removes each installed archive, so the good archives drop out of the expected
  // snapshot.
  before.removeAll(QStringLiteral("source/a-good.zip"));
  before.removeAll(QStringLiteral("source/z-good.zip"));

  if (row.outcome == Outcome::Refused) {
    EXPECT_EQ(readFile(hostile), bytes);
    EXPECT_EQ(QFileInfo(hostile).lastModified(), modified);
    EXPECT_TRUE(events(QStringLiteral("message:")).contains(QStringLiteral("error ? %1").arg(row.error)))
        << events(QStringLiteral("message:")).join('|').toStdString();
    bool explained = false;
    for (const QString& line : events(QStringLiteral("line:")))
      explained = explained || line.startsWith(QStringLiteral("m-row.zip could not be installed: "));
    EXPECT_TRUE(explained) << events(QStringLiteral("line:")).join('|').toStdString();
  } else {
    EXPECT_FALSE(QFileInfo::exists(hostile));
    before.removeAll(QStringLiteral("source/m-row.zip"));
    EXPECT_TRUE(events(QStringLiteral("message:")).isEmpty())
        << events(QStringLiteral("message:")).join('|').toStdString();
    for (const QString& destination : {game(), net()}) {
      QStringList expected = row.installed;
      expected << QStringLiteral("Maps/DM-After.unr") << QStringLiteral("Maps/DM-Before.unr");
      expected.sort();
      // Each destination holds exactly the row's files plus the two good maps, so nothing escaped
      // into an extra path.
      EXPECT_EQ(filesBesideBackups(destination), expected);
    }
  }
  // Nothing appeared or vanished outside the game folders, so no entry climbed out and nothing was
  // written through the link.
  EXPECT_EQ(filesOutsideGameFolders(), before);
  // No file named with ".vorlund-" may remain anywhere under the root, the game folders included.
  for (const QString& file : filesBesideBackups(root.path()))
    EXPECT_FALSE(file.contains(QStringLiteral(".vorlund-"))) << file.toStdString();
  for (const QString& destination : {game(), net()})
    EXPECT_TRUE(QDir(destination + QStringLiteral("/Temp")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileArchiveTest, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name = info.param.label;
  // Each character that is not a letter or digit becomes "_", since test names may hold only
  // those; "not a zip" becomes "not_a_zip". Labels must therefore stay distinct after this
  // mapping.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
