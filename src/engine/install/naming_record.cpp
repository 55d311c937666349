#include "engine/install/naming_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/folder_tree.h"
#include "engine/files/private_names.h"
#include "engine/install/game_folder_walk.h"
#include "engine/numbered_error.h"

namespace {
const QByteArray kHeading = QByteArrayLiteral("vorlund naming 1\n");
const QLatin1String kBackups("Vorlund-Backup/");
constexpr int64_t kMaxRecordSize = 64 * 1024 * 1024;  // a commit of some hundred thousand files

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// A commit's record: its files in the order they are named.
struct Record {
  std::vector<NamingRecord::Name> names;
};

QByteArray textOf(const std::vector<NamingRecord::Name>& names) {
  QByteArray text = kHeading;
  for (const NamingRecord::Name& name : names) {
    text += "name\t" + name.path.toUtf8() + '\t' + (name.installed ? name.installed->text().toUtf8() : "") +
            '\t' + name.replaced.toUtf8() + '\t' + name.aside.toUtf8() + '\n';
  }
  return text;
}

// A path of a record is used only when it stays below the destination; an aside, only where the
// commit puts one: in the backups folder, or beside the file under a staged name of ours.
bool usable(const NamingRecord::Name& name) {
  if (!FolderTree::staysBelow(name.path)) return false;
  if (name.replaced.isEmpty() != name.aside.isEmpty()) return false;
  if (name.aside.isEmpty()) return true;
  if (!FolderTree::staysBelow(name.replaced) || !FolderTree::staysBelow(name.aside)) return false;
  if (name.aside.startsWith(kBackups)) return true;
  const QFileInfo aside(name.aside);
  return aside.fileName().startsWith(PrivateNames::kStaged) &&
         aside.path() == QFileInfo(name.replaced).path();
}

// The record's text as written; none when it is not one (damaged, or cut while written: a commit
// whose record is not whole gave no name yet).
std::optional<Record> recordOf(const QByteArray& bytes) {
  if (!bytes.startsWith(kHeading) || !bytes.endsWith('\n')) return std::nullopt;
  Record record;
  const QList<QByteArray> lines = bytes.mid(kHeading.size()).chopped(1).split('\n');
  for (const QByteArray& line : lines) {
    const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
    if (fields.size() != 5 || fields[0] != QLatin1String("name")) return std::nullopt;
    NamingRecord::Name name{fields[1], FileIdentity::fromText(fields[2]), fields[3], fields[4]};
    if (!usable(name)) return std::nullopt;
    record.names.push_back(std::move(name));
  }
  return record;
}

// Closes a descriptor when it goes out of scope.
struct Closing {
  int fd;
  ~Closing() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder of `path` below the game folder `gameFd`, and its last part.
struct Place {
  int fd;
  QByteArray name;
};
Place placeOf(int gameFd, const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  // The backups are entered without following any link; the game's own folders as installs do.
  const bool game = !path.startsWith(kBackups);
  return {GameFolderWalk::openParentOf(gameFd, parts, game), encoded(parts.last())};
}

bool isRegularFile(const Place& place) {
  struct stat info {};
  return place.fd >= 0 && ::fstatat(place.fd, place.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

QString throughFd(const Place& place) {
  return QStringLiteral("/proc/self/fd/%1/").arg(place.fd) + QFile::decodeName(place.name);
}

// Puts the file kept at `from` back at `to`: renamed, or from another disk copied whole first.
bool moveBack(const Place& from, const Place& to) {
  if (::renameat(from.fd, from.name.constData(), to.fd, to.name.constData()) == 0) return true;
  if (errno != EXDEV) return false;
  try {
    FileOperations::copyReplacing(throughFd(from), throughFd(to), true);
  } catch (const NumberedError&) {
    return false;
  }
  ::unlinkat(from.fd, from.name.constData(), 0);
  return true;
}

bool isNamed(int gameFd, const NamingRecord::Name& name) {
  const Place place = placeOf(gameFd, name.path);
  const Closing closing{place.fd};
  if (place.fd < 0 || !name.installed) return false;
  const std::optional<FileIdentity> current = FileIdentity::at(place.fd, place.name.constData());
  return current && *current == *name.installed;
}

// Takes back one file of a cut commit: the file it named goes, what it put aside returns. A path
// that holds something else than the commit left stays as it is.
void takeBack(int gameFd, const NamingRecord::Name& name) {
  const Place target = placeOf(gameFd, name.path);
  const Closing closingTarget{target.fd};
  const std::optional<FileIdentity> current =
      target.fd >= 0 ? FileIdentity::at(target.fd, target.name.constData()) : std::nullopt;
  const bool named = current && name.installed && *current == *name.installed;
  if (!name.aside.isEmpty()) {
    const Place aside = placeOf(gameFd, name.aside);
    const Closing closingAside{aside.fd};
    // Not put aside: the commit was cut before it reached this file, which is still the one it found.
    if (!isRegularFile(aside) || (current && !named)) return;
    const Place replaced = placeOf(gameFd, name.replaced);
    const Closing closingReplaced{replaced.fd};
    if (replaced.fd < 0 || !moveBack(aside, replaced)) return;
    // The file took a name another file had in another letter case: that one is back, this one goes.
    if (named && name.replaced != name.path) ::unlinkat(target.fd, target.name.constData(), 0);
    return;
  }
  if (named) ::unlinkat(target.fd, target.name.constData(), 0);
}

// Settles one record left by an ended process; true when its commit was taken back.
bool settle(int gameFd, const QFileInfo& file) {
  const BoundedRead read = readBounded(file.filePath(), kMaxRecordSize);
  const std::optional<Record> record = read.bytes ? recordOf(*read.bytes) : std::nullopt;
  bool takenBack = false;
  if (record) {
    bool whole = true;
    for (const NamingRecord::Name& name : record->names) whole = whole && isNamed(gameFd, name);
    if (!whole) {
      // Last named first: a file that replaced one of its own commit's is undone before that one.
      for (auto name = record->names.crbegin(); name != record->names.crend(); ++name)
        takeBack(gameFd, *name);
      takenBack = true;
    }
  }
  ::unlinkat(gameFd, encoded(file.fileName()).constData(), 0);
  return takenBack;
}
}  // namespace

NamingRecord::NamingRecord(QString destination, const std::vector<Name>& names) {
  path_ = destination + QLatin1Char('/') + PrivateNames::next(PrivateNames::kNaming);
  const QByteArray text = textOf(names);
  const int fd = ::open(encoded(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw errorFromErrno(errno, path_, true);
  if (const int error = FileOperations::writeAll(fd, text.constData(), static_cast<size_t>(text.size()));
      error != 0) {
    ::close(fd);
    ::unlink(encoded(path_).constData());
    throw errorFromErrno(error, path_, true);
  }
  // Not synced: a kill is what it is for, and the page cache outlives that. After a power cut the
  // staged files and the names given were put on the disk by the sync before the names.
  ::close(fd);
}

NamingRecord::~NamingRecord() { ::unlink(encoded(path_).constData()); }

int NamingRecord::takeBackCut(const QString& destination) {
  const int gameFd = ::open(encoded(destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gameFd < 0) return 0;
  const Closing closing{gameFd};
  int takenBack = 0;
  const QFileInfoList records =
      QDir(destination)
          .entryInfoList({PrivateNames::kNaming + QLatin1Char('*')},
                         QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& file : records)
    if (PrivateNames::isLeftover(file) && settle(gameFd, file)) ++takenBack;
  return takenBack;
}
