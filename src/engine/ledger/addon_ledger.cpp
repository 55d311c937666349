/*
 * Parses, writes and edits the add-on ledger. fromText() checks the header, then reads
 * tab-separated lines: an addon line opens a record, and each later file or ini line joins the
 * last record opened. text() writes the records back, using each add-on's mutable `lines` as a
 * cache that every change has to clear. The order of addons_ is the order of installs, so the last
 * add-on listing a path owns it. recordInstall() and forget() keep each file's replaced/kept
 * record on the right add-on through handOver(). Paths are compared by EntryNames::sameFileKey().
 */
#include "engine/ledger/addon_ledger.h"

#include <QFile>
#include <QLatin1Char>
#include <QLatin1String>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "engine/archive/entry_names.h"
#include "engine/files/bounded_read.h"
#include "engine/files/file_digest.h"
#include "engine/files/folder_tree.h"

namespace {
// The first line must equal this byte for byte: split on '\n' keeps a '\r', so a header ending
// "\r\n" fails.
const QByteArray kHeader = QByteArrayLiteral("Vorlund add-on ledger 1");

bool samePath(const QString& a, const QString& b) {
  return EntryNames::sameFileKey(a) == EntryNames::sameFileKey(b);
}

// Exactly 40 lower-case hex digits; an id written in upper case is rejected.
bool isHexDigest(const QByteArray& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A name as one field of a line: no tab or line break of it can split the line.
QString field(const QString& text) {
  QString clean = text;
  for (QChar& c : clean)
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
  return clean;
}
}  // namespace

// The pointer points into `files` and goes stale once that vector grows or its add-on is erased.
const AddonLedger::File* AddonLedger::Addon::file(const QString& path) const {
  const auto found =
      std::find_if(files.begin(), files.end(), [&path](const File& f) { return samePath(f.path, path); });
  return found == files.end() ? nullptr : &*found;
}

QString AddonLedger::pathIn(const QString& gameFolder) {
  return gameFolder + QStringLiteral("/Vorlund-Backup/") + QLatin1String(kFileName);
}

QString AddonLedger::keptCopyIn(const QString& runFolder) {
  return runFolder + QStringLiteral("/ledger-before.txt");
}

std::optional<AddonLedger> AddonLedger::read(const QString& gameFolder, QString* why) {
  const QString path = pathIn(gameFolder);
  const BoundedRead file = readBounded(path, kMaxSize);
  // A missing ledger is an empty one, not an error, and `why` is left as it was.
  if (!file.exists) return AddonLedger{};
  if (!file.bytes) {
    *why = path + QStringLiteral(" cannot be read (") + file.why + QLatin1Char(')');
    return std::nullopt;
  }
  QString damage;
  std::optional<AddonLedger> ledger = fromText(*file.bytes, &damage);
  if (!ledger) *why = path + QStringLiteral(" is damaged: ") + damage;
  return ledger;
}

std::optional<AddonLedger> AddonLedger::fromText(const QByteArray& text, QString* why) {
  // Text ending in a line break gives a last empty element, which the isEmpty() check below skips.
  const QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || lines.first() != kHeader) {
    *why = QStringLiteral("it does not begin as a ledger of Vorlund's does");
    return std::nullopt;
  }
  AddonLedger ledger;
  for (qsizetype n = 1; n < lines.size(); ++n) {
    if (lines[n].isEmpty()) continue;
    const QStringList fields = QString::fromUtf8(lines[n]).split(QLatin1Char('\t'));
    const auto bad = [&](const char* what) {
      *why = QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(what));
      return std::nullopt;
    };
    // A run line counts only as the second line; anywhere else it falls through to the
    // unknown-kind error.
    if (fields.first() == QLatin1String("run") && n == 1) {
      ledger.writtenBy_ = fields.mid(1).join(QLatin1Char(' '));
    } else if (fields.first() == QLatin1String("addon")) {
      if (fields.size() != 4 || !isHexDigest(fields[1].toLatin1())) return bad("an add-on line is damaged");
      // The fields run id, installed, name, while Addon lists name before installed, hence
      // fields[3] then fields[2].
      ledger.addons_.push_back({fields[1].toLatin1(), fields[3], fields[2], {}, {}, {}});
    } else if (fields.first() == QLatin1String("file")) {
      bool sized = false;
      // A file line before any addon line has no record to join, so it is damage.
      if (ledger.addons_.empty() || fields.size() != 7) return bad("a file line is damaged");
      // Fields: path, size, digest, guid ("-" for none), "replaced" or "added", kept ("-" for
      // none). A size that does not parse as unsigned leaves `sized` false and rejects the line.
      File file{fields[1],
                fields[2].toULongLong(&sized),
                fields[3].toLatin1(),
                fields[4] == QLatin1String("-") ? QString() : fields[4],
                fields[5] == QLatin1String("replaced"),
                fields[6] == QLatin1String("-") ? QString() : fields[6]};
      // A ledger lies in a folder others may write to (a server's share): a path in it is used
      // only when it stays below the game folder (or below the backups, for a kept file).
      if (!sized || !FolderTree::staysBelow(file.path) ||
          !(isHexDigest(file.digest) || FileDigest::isDigestText(file.digest)) ||
          (file.replaced && !FolderTree::staysBelow(file.kept)))
        return bad("a file line is damaged or names a path outside the folder");
      ledger.addons_.back().files.push_back(std::move(file));
    } else if (fields.first() == QLatin1String("ini")) {
      if (ledger.addons_.empty() || fields.size() != 4 || !FolderTree::staysBelow(fields[1]) ||
          fields[2].isEmpty() || fields[3].isEmpty())
        return bad("an ini line is damaged or names a path outside the folder");
      ledger.addons_.back().iniLines.push_back({fields[1], fields[2], fields[3]});
    } else {
      return bad("a line of an unknown kind");
    }
  }
  return ledger;
}

QByteArray AddonLedger::text(const QString& writtenBy) const {
  QByteArray text = kHeader + '\n';
  if (!writtenBy.isEmpty()) text += "run\t" + field(writtenBy).toUtf8() + '\n';
  for (const Addon& addon : addons_) text += linesOf(addon);
  return text;
}

// The cache is filled only when empty. A change that leaves it filled makes text() write the old
// lines.
const QByteArray& AddonLedger::linesOf(const Addon& addon) {
  // Each add-on's lines are made once: a folder of thousands of add-ons gets one more per archive.
  if (addon.lines.isEmpty()) {
    addon.lines =
        "addon\t" + addon.id + '\t' + addon.installed.toUtf8() + '\t' + field(addon.name).toUtf8() + '\n';
    for (const File& file : addon.files)
      addon.lines += "file\t" + file.path.toUtf8() + '\t' +
                     QByteArray::number(static_cast<qulonglong>(file.size)) + '\t' + file.digest + '\t' +
                     (file.guid.isEmpty() ? QByteArray("-") : file.guid.toUtf8()) + '\t' +
                     (file.replaced ? "replaced\t" + file.kept.toUtf8() : QByteArray("added\t-")) + '\n';
    for (const IniLine& line : addon.iniLines)
      addon.lines += "ini\t" + field(line.ini).toUtf8() + '\t' + field(line.key).toUtf8() + '\t' +
                     field(line.value).toUtf8() + '\n';
  }
  return addon.lines;
}

std::optional<AddonLedger::Addon> AddonLedger::addonFromLines(const QByteArray& lines, QString* why) {
  std::optional<AddonLedger> one = fromText(kHeader + '\n' + lines, why);
  if (!one) return std::nullopt;
  if (one->addons_.size() != 1) {
    *why = QStringLiteral("not the lines of one add-on");
    return std::nullopt;
  }
  return std::move(one->addons_.front());
}

const AddonLedger::Addon* AddonLedger::findId(const QByteArray& id) const {
  const auto found =
      std::find_if(addons_.begin(), addons_.end(), [&id](const Addon& a) { return a.id == id; });
  return found == addons_.end() ? nullptr : &*found;
}

const AddonLedger::Addon* AddonLedger::find(const QString& nameOrId) const {
  // leftJustified pads a prefix such as "a1b2c3d4" with zeros to 40, so the hex check accepts it.
  // It never truncates, so more than 40 characters fail. Fewer than 8 digits never match by id.
  const QByteArray digits = nameOrId.toLower().toLatin1();
  std::vector<const Addon*> found;
  for (const Addon& addon : addons_) {
    const bool byId =
        digits.size() >= 8 && isHexDigest(digits.leftJustified(40, '0')) && addon.id.startsWith(digits);
    if (byId || addon.name.compare(nameOrId, Qt::CaseInsensitive) == 0) found.push_back(&addon);
  }
  // Two matches, such as a name equal to another add-on's id prefix, give none.
  return found.size() == 1 ? found.front() : nullptr;
}

const AddonLedger::Addon* AddonLedger::ownerOf(const QString& path) const {
  // Walking from the end finds the latest install that lists the path, which is its owner.
  for (auto addon = addons_.rbegin(); addon != addons_.rend(); ++addon)
    if (addon->file(path)) return &*addon;
  return nullptr;
}

QHash<QString, const AddonLedger::Addon*> AddonLedger::owners() const {
  QHash<QString, const Addon*> owners;
  // insert() replaces an earlier value, so going in install order leaves the last writer for each
  // key.
  for (const Addon& addon : addons_)
    for (const File& file : addon.files) owners.insert(EntryNames::sameFileKey(file.path), &addon);
  return owners;
}

// This is the first add-on after `addon` in install order that lists `path`. It is none when
// `addon` is not in addons_.
const AddonLedger::Addon* AddonLedger::writerAfter(const Addon& addon, const QString& path) const {
  bool past = false;
  for (const Addon& other : addons_) {
    if (past && other.file(path)) return &other;
    if (&other == &addon) past = true;
  }
  return nullptr;
}

void AddonLedger::handOver(const Addon& addon, const QString& path) {
  const File* own = addon.file(path);
  const Addon* after = writerAfter(addon, path);
  if (!own || !after) return;
  // The File is owned by addons_, which this non-const method may change; its add-on's cached
  // lines are cleared so text() rebuilds them.
  File* taking = const_cast<File*>(after->file(path));
  taking->replaced = own->replaced;
  taking->kept = own->kept;
  after->lines.clear();
}

// The new record's files first inherit their earlier record where the add-on still owned them.
// Other add-ons then take over what it lost, and its untouched files carry over. Example: A writes
// X, B overwrites X, and A is installed again writing X. At the first step B owns X, so A's new
// record keeps its own replaced entry (B's version). At the second step handOver gives A's old
// replaced entry to B.
void AddonLedger::recordInstall(Addon addon) {
  if (const Addon* earlier = findId(addon.id)) {
    for (File& file : addon.files) {
      const File* before = earlier->file(file.path);
      // Its own file written again: what lies below it is still what it replaced the first time.
      if (before && ownerOf(file.path) == earlier) {
        file.replaced = before->replaced;
        file.kept = before->kept;
      }
    }
    // Where another add-on wrote over its files meanwhile, that one now lies on what it replaced;
    // a file of its own it did not write this time is still its own.
    for (const File& file : earlier->files) {
      // ownerOf() still sees only the old record here, because the new one is pushed after this
      // loop.
      if (ownerOf(file.path) != earlier)
        handOver(*earlier, file.path);
      else if (!addon.file(file.path))
        addon.files.push_back(file);
    }
    // The lines it put in the inis are still its own.
    if (addon.iniLines.empty()) addon.iniLines = earlier->iniLines;
    // `earlier` points into addons_, so the record is found again by id to erase it. The new
    // record is appended only after that.
    const QByteArray id = addon.id;
    addons_.erase(std::find_if(addons_.begin(), addons_.end(), [&id](const Addon& a) { return a.id == id; }));
  }
  addons_.push_back(std::move(addon));
}

bool AddonLedger::IniLine::operator==(const IniLine& other) const {
  // The ini path must match exactly; key and value match ignoring letter case.
  return ini == other.ini && key.compare(other.key, Qt::CaseInsensitive) == 0 &&
         value.compare(other.value, Qt::CaseInsensitive) == 0;
}

bool AddonLedger::recordIniLine(const QByteArray& id, const IniLine& line) {
  if (!findId(id)) return false;
  for (Addon& addon : addons_) {
    // The line is also removed from `id`'s own list, so pushing it back never leaves a duplicate.
    const auto same = std::remove(addon.iniLines.begin(), addon.iniLines.end(), line);
    if (same != addon.iniLines.end()) {
      addon.iniLines.erase(same, addon.iniLines.end());
      addon.lines.clear();
    }
    if (addon.id == id) {
      addon.iniLines.push_back(line);
      addon.lines.clear();
    }
  }
  return true;
}

const AddonLedger::Addon* AddonLedger::ownerOfIniLine(const IniLine& line) const {
  for (const Addon& addon : addons_)
    if (std::find(addon.iniLines.begin(), addon.iniLines.end(), line) != addon.iniLines.end()) return &addon;
  return nullptr;
}

void AddonLedger::forget(const QByteArray& id) {
  const Addon* addon = findId(id);
  if (!addon) return;
  // Hand over before erasing: writerAfter() finds later writers only while this add-on is still in
  // addons_.
  for (const File& file : addon->files) handOver(*addon, file.path);
  addons_.erase(std::find_if(addons_.begin(), addons_.end(), [&id](const Addon& a) { return a.id == id; }));
}

QSet<QString> AddonLedger::keptRuns() const {
  QSet<QString> runs;
  for (const Addon& addon : addons_)
    for (const File& file : addon.files)
      if (file.replaced) runs.insert(file.kept.section(QLatin1Char('/'), 0, 0));
  return runs;
}
