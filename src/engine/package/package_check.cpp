/*
 * Checks one or more game folders for trouble with their packages and gathers the findings into a
 * Report. check() lists each folder's type folders and search paths, and stops when any folder is
 * unusable; otherwise it reads every package once and judges each folder on its own: damaged
 * files, files off the search paths, one name twice, unmet needs, unresolved imports, .int files
 * and server lines. With two or more folders it then compares them, and with a redirect folder it
 * audits its .uz files. Files sit in GameFolder::files, which is only appended to, and `loaded`
 * and `named` refer to them by index. Report renders the findings as text, grouped lines or TSV
 * rows.
 */
#include "engine/package/package_check.h"

#include <dirent.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLatin1Char>
#include <QLatin1String>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/archive/entry_names.h"
#include "engine/archive/uz_codec.h"
#include "engine/files/bounded_read.h"
#include "engine/package/game_layout.h"
#include "engine/package/import_check.h"
#include "engine/package/int_lint.h"
#include "engine/package/package_search.h"
#include "engine/package/retail_packages.h"
#include "engine/package/server_lines.h"
#include "engine/package/unreal_package.h"

namespace PackageCheck {
namespace {

// `package` stays empty until check() reads the file, and it stays empty, with `why` set, when
// that read fails.
struct PackageFile {
  QString relativePath;  // "System/Engine.u", as named in its folder
  QString path;
  bool onPath = false;  // the game's search finds it
  std::optional<UnrealPackage> package;
  QString why;  // when it is no readable package
};

// One game folder as read: every file with a package's ending in its type folders and on its
// search paths, and the file the game loads for each package name.
struct GameFolder {
  QString path;
  QString ini;  // the ini a server there is started with, or none: the game's own
  std::vector<PackageFile> files;
  // Only the first file the search meets under a key goes in, which is the one the game loads.
  QMap<QString, size_t> loaded;              // package name key -> the file the game loads
  // Every file the search met under the key, with the loaded one first; judgeFiles names each
  // later one.
  QMap<QString, std::vector<size_t>> named;  // package name key -> its files, in the game's search order
  std::vector<Finding> findings;
  // Set by list() when the folder has no type folder or holds no package at all.
  bool unusable = false;

  Finding& add(Kind kind, const QString& relativePath, const QString& detail, const QString& text) {
    // Files a finding under this folder's path, with the last field left empty.
    return findings.emplace_back(Finding{kind, path, relativePath, detail, text, {}});
  }
  // What the packages the game loads here need, by need's key: the packages needing it.
  QMap<QString, QStringList> needers() const {
    // Only loaded, readable packages count. The key is the needed name case-folded, so compare()
    // can say which packages of a folder that lacks something need it.
    QMap<QString, QStringList> by;
    for (const size_t index : loaded) {
      const PackageFile& file = files[index];
      if (!file.package) continue;
      for (const QString& needed :
           file.package->neededPackages(QFileInfo(file.relativePath).completeBaseName()))
        by[needed.toCaseFolded()] << file.relativePath;
    }
    return by;
  }
};

// The retail game ships these pairs of one name; it lives with them.
bool isRetailPair(const PackageFile& a, const PackageFile& b) {
  // Both paths must be in the set, compared in lower case: Music/Credits.umx beside
  // Textures/Credits.utx is not reported, though both are named Credits.
  static const QSet<QString> kRetail{QStringLiteral("music/credits.umx"),
                                     QStringLiteral("textures/credits.utx")};
  return kRetail.contains(a.relativePath.toLower()) && kRetail.contains(b.relativePath.toLower());
}

QString pathKey(const QString& type, const QString& name) {
  // The type folder and the name are each reduced by EntryNames::sameFileKey, so paths that differ
  // only in letter case or composition get one key.
  return EntryNames::sameFileKey(type) + QLatin1Char('/') + EntryNames::sameFileKey(name);
}

// The files of the type folders: twins, unreadable folders, and every file with a package's
// ending.
void listTypeFolders(GameFolder& folder, const QStringList& types) {
  // Only the first path of a key is kept, so a third twin is paired with the first, not the
  // second.
  QHash<QString, QString> byKey;  // path key -> the path first found
  for (const QString& type : types) {
    const QString typePath = folder.path + QLatin1Char('/') + type;
    // A folder that cannot be read would hide every package in it: that is a finding of its own.
    if (const QString why = whyUnreadable(typePath); !why.isEmpty()) {
      // The folder is skipped after the finding; its packages stay unlisted, and list() does not
      // call the game folder unusable for that alone.
      folder.add(Kind::UnreadableFolder, type, why, why);
      continue;
    }
    // Hidden files are listed, and every name takes part in the twin check, package or not.
    for (const QString& name : QDir(typePath).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
      const QString relative = type + QLatin1Char('/') + name;
      const QString key = pathKey(type, name);
      if (const auto twin = byKey.constFind(key); twin != byKey.constEnd()) {
        // Twins in one type folder are named by file name only, with the text starting at that
        // folder. Twins across type folders, such as Maps and maps on a disk that tells cases
        // apart, are named by both relative paths, with the text starting at the game folder.
        const bool sameFolder = twin->section(QLatin1Char('/'), 0, 0) == type;
        const QString pair = sameFolder ? twin->section(QLatin1Char('/'), 1) + QStringLiteral(" and ") + name
                                        : *twin + QStringLiteral(" and ") + relative;
        const QString detail = pair + QStringLiteral(" differ only in letter case or composition");
        folder.add(Kind::Twins, relative, detail,
                   (sameFolder ? typePath : folder.path) + QStringLiteral(": ") + detail);
      } else {
        byKey.insert(key, relative);
      }
      // Only names with a package's ending become files; onPath stays false until
      // listSearchPaths() finds them.
      if (UnrealPackageReader::isPackageName(name))
        folder.files.push_back({relative, typePath + QLatin1Char('/') + name, false, std::nullopt, {}});
    }
    // A package one folder further down (Maps/Extra/DM-Foo.unr) is loaded only where a search
    // path names that folder: listed, so that one no path reaches is named.
    for (const QString& sub : QDir(typePath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      for (const QString& name : QDir(typePath + QLatin1Char('/') + sub).entryList(QDir::Files, QDir::Name))
        if (UnrealPackageReader::isPackageName(name))
          folder.files.push_back({type + QLatin1Char('/') + sub + QLatin1Char('/') + name,
                                  typePath + QLatin1Char('/') + sub + QLatin1Char('/') + name,
                                  false,
                                  std::nullopt,
                                  {}});
  }
}

// Adds the files of the search paths and marks what the game finds.
void listSearchPaths(GameFolder& folder) {
  // With an empty `ini`, the search uses the game's own ini; the files come in the order the game
  // searches.
  const PackageSearch search(folder.path, folder.ini);
  QHash<QString, size_t> byPath;
  // Files from the type folders are matched by full path, so a search hit marks the same entry
  // rather than adding a second one.
  for (size_t i = 0; i < folder.files.size(); ++i) byPath.insert(folder.files[i].path, i);
  for (const PackageSearch::Found& found : search.files()) {
    // The size of `files` stands for not found, and a new entry is appended at exactly that index:
    // with 10 files, a new path gets index 10.
    size_t index = byPath.value(found.path, folder.files.size());
    if (index == folder.files.size()) {
      folder.files.push_back({found.relativePath, found.path, true, std::nullopt, {}});
      byPath.insert(found.path, index);
    }
    folder.files[index].onPath = true;
    const QString key = PackageSearch::keyOf(found.relativePath);
    // The first file under a key is the one loaded; later ones only join `named`.
    if (!folder.loaded.contains(key)) folder.loaded.insert(key, index);
    folder.named[key].push_back(index);
  }
}

// What the packages as read say: damaged files, packages off the search paths, two packages of
// one name.
void judgeFiles(GameFolder& folder) {
  // A damaged file is reported wherever it lies, and only a readable one can be off the path, so
  // no file gets both findings.
  for (const PackageFile& file : folder.files) {
    if (!file.package)
      folder.add(Kind::Damaged, file.relativePath,
                 QStringLiteral("not a readable package (") + file.why + ')',
                 folder.path + QLatin1Char('/') + file.relativePath +
                     QStringLiteral(" is not a readable package (") + file.why + QLatin1Char(')'));
    else if (!file.onPath)
      folder.add(Kind::OffPath, file.relativePath, QStringLiteral("on no search path"),
                 file.relativePath + QStringLiteral(" is on no search path of ") + folder.path +
                     QStringLiteral(": the game will not find it"));
  }
  // Two files the game's search finds under one name: it loads the first.
  for (const std::vector<size_t>& same : std::as_const(folder.named)) {
    // Each later file is compared with the first, the one the game loads: with A, B and C under
    // one name, there are two findings, A with B and A with C, each filed under the later file.
    const PackageFile& a = folder.files[same.front()];
    for (size_t i = 1; i < same.size(); ++i) {
      const PackageFile& b = folder.files[same[i]];
      if (isRetailPair(a, b)) continue;
      // Both read, with one GUID: the same package in two places. A file that is unreadable or has
      // no GUID is always reported.
      if (a.package && b.package && a.package->guid && a.package->guid == b.package->guid) continue;
      const QString name = QFileInfo(a.relativePath).completeBaseName();
      const QString detail = a.relativePath + QStringLiteral(" and ") + b.relativePath +
                             QStringLiteral(": the game loads only one package named ") + name;
      folder.add(Kind::OneName, b.relativePath, detail, folder.path + QStringLiteral(": ") + detail);
    }
  }
}

// For each loaded, readable package, names every needed package that the folder loads under no
// key. DM-Foo needing FooTex and Botpack, where only Botpack is loaded, gives "needs FooTex".
void judgeNeeds(GameFolder& folder) {
  std::vector<std::pair<QString, Finding>> needs;  // sorted by path
  for (const size_t index : std::as_const(folder.loaded)) {
    const PackageFile& file = folder.files[index];
    if (!file.package) continue;
    QStringList missing;
    for (const QString& needed :
         file.package->neededPackages(QFileInfo(file.relativePath).completeBaseName()))
      if (!folder.loaded.contains(needed.toCaseFolded())) missing << needed;
    if (missing.isEmpty()) continue;
    const QString detail = QStringLiteral("needs ") + missing.join(QStringLiteral(", "));
    // The key is the lower-cased path, so findings come by path (Maps/… before System/…) rather
    // than in the order of `loaded`, which is by name key.
    needs.emplace_back(file.relativePath.toLower(),
                       Finding{Kind::UnmetNeed,
                               folder.path,
                               file.relativePath,
                               detail,
                               folder.path + QLatin1Char('/') + file.relativePath + QLatin1Char(' ') +
                                   detail + QStringLiteral(", found nowhere in ") + folder.path,
                               {}});
  }
  // Each file gives at most one finding here, so an unstable sort only reorders paths that differ
  // in letter case.
  std::sort(needs.begin(), needs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, finding] : needs) folder.findings.push_back(std::move(finding));
}

// Every object a loaded package imports from another the folder holds, found among that one's
// exports; a package the folder lacks is an unmet need, said above.
void judgeImports(GameFolder& folder) {
  std::vector<std::pair<QString, Finding>> found;  // sorted by path
  // Gives ImportCheck the package the folder loads under a name, or nothing when it loads none or
  // cannot read it; such gaps are left to judgeNeeds() and the Damaged findings.
  const ImportCheck::Lookup loaded = [&folder](const QString& name) {
    const auto index = folder.loaded.constFind(name.toCaseFolded());
    if (index == folder.loaded.constEnd() || !folder.files[*index].package) return ImportCheck::Loaded{};
    const PackageFile& file = folder.files[*index];
    return ImportCheck::Loaded{&*file.package, file.relativePath};
  };
  for (const size_t index : std::as_const(folder.loaded)) {
    const PackageFile& file = folder.files[index];
    if (!file.package) continue;
    for (const ImportCheck::Unresolved& missing :
         ImportCheck::unresolved(*file.package, QFileInfo(file.relativePath).completeBaseName(), loaded)) {
      // No `where`: the finding's text already starts with the folder's path.
      const QString detail = ImportCheck::describe(missing, {}, file.relativePath);
      found.emplace_back(
          file.relativePath.toLower(),
          Finding{Kind::ImportUnresolved,
                  folder.path,
                  file.relativePath,
                  detail,
                  folder.path + QLatin1Char('/') + file.relativePath + QLatin1Char(' ') + detail,
                  {}});
    }
  }
  // A stable sort keeps one file's findings in the order ImportCheck gave them, by package first
  // met.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, finding] : found) folder.findings.push_back(std::move(finding));
}

// Lists a game folder's package files; says when it is no game folder.
GameFolder list(const QString& path, const QString& ini) {
  GameFolder folder;
  folder.path = path;
  folder.ini = ini;
  const QStringList types = typeFoldersIn(path);
  // With no type folder, nothing else is listed, and check() will report only this.
  if (types.isEmpty()) {
    folder.unusable = true;
    const QString why =
        QStringLiteral("no game folder: it has none of System, Maps, Textures, Sounds, Music");
    folder.add(Kind::UnusableFolder, {}, why, path + QStringLiteral(" is ") + why);
    return folder;
  }
  listTypeFolders(folder, types);
  listSearchPaths(folder);
  // A folder whose only type folders cannot be read also has no files, but it is reported as
  // unreadable already and is not called unusable too.
  const bool unreadable = std::any_of(folder.findings.begin(), folder.findings.end(),
                                      [](const Finding& f) { return f.kind == Kind::UnreadableFolder; });
  if (folder.files.empty() && !unreadable) {
    folder.unusable = true;
    const QString why = QStringLiteral("holds no Unreal package");
    folder.add(Kind::UnusableFolder, {}, why, path + QLatin1Char(' ') + why);
  }
  return folder;
}

// Packages that differ between folders, or that one holds and another lacks (grouped by the folder
// that lacks them and the one that holds them).
std::vector<Finding> compare(const std::vector<GameFolder>& folders) {
  std::vector<Finding> found;
  // Keyed by (index of the lacking folder, index of the holder). Groups are appended after every
  // GUID finding, in that key order and each group in one run, which textLines() relies on for its
  // headings.
  std::map<std::pair<size_t, size_t>, std::vector<Finding>> lacks;  // (lacking, holder) -> findings
  std::vector<QMap<QString, QStringList>> needers;
  for (const GameFolder& folder : folders) needers.push_back(folder.needers());
  // Each key maps to the relative path under which the first folder loads it; a QMap walks the
  // keys in order.
  QMap<QString, QString> names;  // key -> the path as first found
  for (const GameFolder& folder : folders)
    for (auto it = folder.loaded.cbegin(); it != folder.loaded.cend(); ++it)
      if (!names.contains(it.key())) names.insert(it.key(), folder.files[it.value()].relativePath);
  for (auto name = names.cbegin(); name != names.cend(); ++name) {
    const PackageFile* first = nullptr;
    const GameFolder* firstFolder = nullptr;
    // The holder is the first folder that loads the name; one always does, since every key came
    // from some folder's `loaded`.
    size_t holder = folders.size();
    for (size_t i = 0; i < folders.size(); ++i)
      if (folders[i].loaded.contains(name.key()) && holder == folders.size()) holder = i;
    for (size_t i = 0; i < folders.size(); ++i) {
      const GameFolder& folder = folders[i];
      const auto loaded = folder.loaded.constFind(name.key());
      if (loaded == folder.loaded.constEnd()) {
        const QStringList neededBy = needers[i].value(name.key());
        // A lack is LacksNeeded when a loaded package of the lacking folder needs the name, and
        // Lacks otherwise.
        Finding lack{neededBy.isEmpty() ? Kind::Lacks : Kind::LacksNeeded,
                     folder.path,
                     name.value(),
                     {},
                     {},
                     folders[holder].path};
        lack.detail = QStringLiteral("held by ") + folders[holder].path;
        if (!neededBy.isEmpty())
          lack.detail += QStringLiteral(", needed by ") + neededBy.join(QStringLiteral(", "));
        // Indented, because textLines() puts a heading naming both folders above the group.
        lack.text =
            QStringLiteral("  ") + name.value() +
            (neededBy.isEmpty() ? QString()
                                : QStringLiteral(" (needed by ") + neededBy.join(QStringLiteral(", ")) + ')');
        lacks[{i, holder}].push_back(lack);
        continue;
      }
      const PackageFile& file = folder.files[*loaded];
      // An unreadable package, or one with no GUID, is neither compared nor taken as the
      // reference.
      if (!file.package || !file.package->guid) continue;
      // The first readable copy is the reference, and every later folder is compared with it
      // alone: with GUIDs x, y and y in folders A, B and C, two findings are made (A against B, A
      // against C), filed under B and C.
      if (!first) {
        first = &file;
        firstFolder = &folder;
        continue;
      }
      if (first->package->guid == file.package->guid) continue;
      // Either copy being ServerSideOnly makes the finding GuidDiffersServerOnly, which isError()
      // counts as a note.
      const bool serverOnly =
          ((first->package->flags | file.package->flags) & UnrealPackage::kServerSideOnly) != 0;
      const QString detail = QStringLiteral("GUID ") + first->package->guidText() + QStringLiteral(" in ") +
                             firstFolder->path + QStringLiteral(", GUID ") + file.package->guidText();
      found.push_back(
          {serverOnly ? Kind::GuidDiffersServerOnly : Kind::GuidDiffers,
           folder.path,
           name.value(),
           detail,
           name.value() + QStringLiteral(" differs between ") + firstFolder->path +
               QStringLiteral(" (GUID ") + first->package->guidText() + QStringLiteral(") and ") +
               folder.path + QStringLiteral(" (GUID ") + file.package->guidText() + QLatin1Char(')') +
               (serverOnly ? QStringLiteral("; it is ServerSideOnly, never sent to clients") : QString()),
           {}});
    }
  }
  for (auto& [pair, list] : lacks) found.insert(found.end(), list.begin(), list.end());
  return found;
}
// The package a .uz holds, read from its first bytes (the header and, from file version 68 on, the
// GUID); an older package's GUID, kept at its end, takes the whole file.
std::optional<UnrealPackage> packageInUz(const QByteArray& uz, QString& why) {
  // 64 KiB of decoded bytes is enough for the header and, from version 68 on, the GUID.
  constexpr uint64_t kFirstBytes = 64 * 1024;
  QByteArray head;
  const auto keep = [&head](const char* chunk, size_t length) {
    head.append(chunk, static_cast<qsizetype>(length));
  };
  // Decoding is stopped at the limit, and `keep` collects what it yields.
  UzCodec::Decoded decoded = UzCodec::decode(uz, keep, kFirstBytes);
  const bool whole = decoded.why.isEmpty();
  // A reason with fewer than 64 KiB kept means the .uz is damaged; a reason with 64 KiB or more
  // kept still leaves the whole header in hand.
  if (!whole && static_cast<uint64_t>(head.size()) < kFirstBytes) {
    why = decoded.why;
    return std::nullopt;
  }
  // Bytes 4 and 5 are read as the file version, low byte first: 68 and 0 give 68, which qualifies,
  // so the 16 bytes at offset 36 are taken as the GUID, which needs 52 = 36 + 16 bytes. Only the
  // GUID is filled in.
  if (head.size() >= 52 && static_cast<uint8_t>(head[4]) + 256 * static_cast<uint8_t>(head[5]) >= 68) {
    UnrealPackage package;
    std::array<uint8_t, 16> guid{};
    std::memcpy(guid.data(), head.constData() + 36, guid.size());
    package.guid = guid;
    return package;
  }
  // An older package keeps its GUID at its end, so the file is decoded again with no limit, unless
  // the first pass already decoded all of it.
  if (!whole) {
    head.clear();
    decoded = UzCodec::decode(uz, keep);
    if (!decoded.why.isEmpty()) {
      why = decoded.why;
      return std::nullopt;
    }
  }
  // The reader sees either a whole older package or bytes that failed the version test above.
  return UnrealPackageReader::fromBytes(head, &why);
}

// A redirect folder against the packages of the game folders: what clients may download has a .uz
// there, of the same version, smaller than the package.
std::vector<Finding> auditRedirect(const std::vector<GameFolder>& folders, const QString& redirect) {
  std::vector<Finding> found;
  const auto add = [&found, &redirect](Kind kind, const QString& name, const QString& detail) {
    found.push_back(
        {kind, redirect, name, detail, redirect + QLatin1Char('/') + name + QLatin1Char(' ') + detail, {}});
  };
  QMap<QString, QStringList> uzByName;  // package file name, lower case -> .uz files of it
  for (const QString& name : QDir(redirect).entryList(QDir::Files | QDir::Hidden, QDir::Name))
    if (name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive)) uzByName[name.chopped(3).toLower()] << name;
  // Each package file name is judged once: the first folder that loads it wins, and the same name
  // in a later folder is skipped.
  QSet<QString> served;
  for (const GameFolder& folder : folders)
    for (const size_t index : folder.loaded) {
      const PackageFile& file = folder.files[index];
      const QString name = QFileInfo(file.relativePath).fileName();
      if (served.contains(name.toLower())) continue;
      // The name is counted before the readability check, so the .uz of an unreadable package is
      // not called an orphan.
      served.insert(name.toLower());
      const QStringList uz = uzByName.value(name.toLower());
      if (!file.package) continue;
      // Every client holds the game's own packages: a redirect need not serve them.
      const bool downloadable = (file.package->flags & UnrealPackage::kAllowDownload) != 0 &&
                                (file.package->flags & UnrealPackage::kServerSideOnly) == 0 &&
                                !RetailPackages::isGamesOwn(file.relativePath);
      // A missing .uz is reported only for a package clients may download.
      if (uz.isEmpty()) {
        if (downloadable)
          add(Kind::RedirectMissing, name + QStringLiteral(".uz"),
              QStringLiteral("is missing: clients lacking ") + name + QStringLiteral(" cannot download it"));
        continue;
      }
      if (uz.size() > 1)
        add(Kind::RedirectTwins, uz.join(QStringLiteral(" and ")),
            QStringLiteral("differ only in letter case"));

      // Only the first .uz in name order is decoded and judged.
      const QString uzPath = redirect + QLatin1Char('/') + uz.first();
      QFile in(uzPath);
      if (!in.open(QIODevice::ReadOnly)) {
        add(Kind::RedirectDamaged, uz.first(), QStringLiteral("cannot be read: ") + in.errorString());
        continue;
      }
      // The whole .uz is read into memory before decoding.
      const QByteArray bytes = in.readAll();
      QString why;
      const std::optional<UnrealPackage> inside = packageInUz(bytes, why);
      if (!inside) {
        add(Kind::RedirectDamaged, uz.first(), QStringLiteral("does not decode (") + why + QLatin1Char(')'));
        continue;
      }
      // Stale only when both GUIDs are known: a .uz without a GUID passes.
      const bool stale = inside->guid && file.package->guid && inside->guid != file.package->guid;
      if (stale)
        add(Kind::RedirectStale, uz.first(),
            QStringLiteral("is another version (GUID ") + inside->guidText() + QStringLiteral(") than ") +
                folder.path + QLatin1Char('/') + file.relativePath + QStringLiteral(" (GUID ") +
                file.package->guidText() + QLatin1Char(')'));
      // The .uz's size is compared with the size on disk of the package as the game loads it.
      if (bytes.size() >= QFileInfo(file.path).size())
        add(Kind::RedirectNotSmaller, uz.first(),
            QStringLiteral("is not smaller than ") + name +
                QStringLiteral(": clients before patch 469 cannot load it"));
      // Clients ask for the name the server gave them, and a web server on Linux tells letter cases
      // apart. (A copy of another version is named as such already.)
      if (!stale && downloadable && uz.size() == 1 && uz.first() != name + QStringLiteral(".uz"))
        add(Kind::RedirectCase, uz.first(),
            QStringLiteral("is named in another letter case than ") + name +
                QStringLiteral(": a web server that tells letter cases apart does not find ") + name +
                QStringLiteral(".uz for the clients"));
    }
  // Every key no folder loads is an orphan, named by its first .uz.
  for (auto it = uzByName.cbegin(); it != uzByName.cend(); ++it)
    if (!served.contains(it.key()))
      add(Kind::RedirectOrphan, it.value().first(), QStringLiteral("is of no package of the game folders"));
  return found;
}
}  // namespace

// Only the kinds listed here are notes; the default makes any other kind, a newly added one
// included, an error.
bool isError(Kind kind) {
  switch (kind) {
    case Kind::GuidDiffersServerOnly:
    case Kind::Lacks:
    case Kind::OffPath:
    case Kind::RedirectOrphan:
    case Kind::IntIndentedKey:
    case Kind::IntLocalizedTwin:
    case Kind::ServerLineServerOnly:
    case Kind::ServerLineDuplicate:
      return false;
    default:
      return true;
  }
}

// These names are the first column of tsvRows(); a kind missing from the switch would give an
// empty name.
QString kindName(Kind kind) {
  switch (kind) {
    case Kind::UnusableFolder:
      return QStringLiteral("unusable-folder");
    case Kind::UnreadableFolder:
      return QStringLiteral("unreadable-folder");
    case Kind::Damaged:
      return QStringLiteral("damaged");
    case Kind::Twins:
      return QStringLiteral("twins");
    case Kind::UnmetNeed:
      return QStringLiteral("unmet-need");
    case Kind::ImportUnresolved:
      return QStringLiteral("import-unresolved");
    case Kind::OneName:
      return QStringLiteral("one-name");
    case Kind::GuidDiffers:
      return QStringLiteral("guid-differs");
    case Kind::GuidDiffersServerOnly:
      return QStringLiteral("guid-differs-server-only");
    case Kind::LacksNeeded:
      return QStringLiteral("lacks-needed");
    case Kind::Lacks:
      return QStringLiteral("lacks");
    case Kind::OffPath:
      return QStringLiteral("off-path");
    case Kind::RedirectMissing:
      return QStringLiteral("redirect-missing");
    case Kind::RedirectStale:
      return QStringLiteral("redirect-stale");
    case Kind::RedirectNotSmaller:
      return QStringLiteral("redirect-not-smaller");
    case Kind::RedirectDamaged:
      return QStringLiteral("redirect-damaged");
    case Kind::RedirectTwins:
      return QStringLiteral("redirect-twins");
    case Kind::RedirectCase:
      return QStringLiteral("redirect-case");
    case Kind::RedirectOrphan:
      return QStringLiteral("redirect-orphan");
    case Kind::IntEmpty:
      return QStringLiteral("int-empty");
    case Kind::IntObjectNoName:
      return QStringLiteral("int-object-no-name");
    case Kind::IntObjectUnresolved:
      return QStringLiteral("int-object-unresolved");
    case Kind::IntIndentedKey:
      return QStringLiteral("int-indented-key");
    case Kind::IntLocalizedTwin:
      return QStringLiteral("int-localized-twin");
    case Kind::ServerLineMissing:
      return QStringLiteral("server-line-missing");
    case Kind::ServerLineFileEnding:
      return QStringLiteral("server-line-file-ending");
    case Kind::ServerLineNoDownload:
      return QStringLiteral("server-line-no-download");
    case Kind::ServerLineServerOnly:
      return QStringLiteral("server-line-server-only");
    case Kind::ServerLineDuplicate:
      return QStringLiteral("server-line-duplicate");
  }
  return {};
}

bool Report::unusable() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.kind == Kind::UnusableFolder; });
}

int Report::errors() const {
  return static_cast<int>(
      std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return isError(f.kind); }));
}

// Every finding that is not an error counts as a note.
int Report::notes() const { return static_cast<int>(findings.size()) - errors(); }

QStringList Report::textLines() const {
  QStringList lines;
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    const bool lack = finding.kind == Kind::Lacks || finding.kind == Kind::LacksNeeded;
    const auto sameGroup = [&finding](const Finding& other) {
      return (other.kind == Kind::Lacks || other.kind == Kind::LacksNeeded) &&
             other.folder == finding.folder && other.other == finding.other;
    };
    // A heading opens each run of lacks sharing the lacking folder and the holder: two such
    // findings give "A lacks 2 packages of B:" and then their two indented lines. Only
    // neighbouring findings group, as compare() arranges them.
    if (lack && (i == 0 || !sameGroup(findings[i - 1]))) {
      size_t count = 0;
      while (i + count < findings.size() && sameGroup(findings[i + count])) ++count;
      lines << finding.folder +
                   QStringLiteral(" lacks %1 package%2 of ").arg(count).arg(count == 1 ? "" : "s") +
                   finding.other + QLatin1Char(':');
    }
    lines << finding.text;
  }
  return lines;
}

// Folders come in the order their first finding appears; within each folder, errors come first and
// then notes, each in report order.
QStringList Report::groupedLines() const {
  QStringList order;
  QHash<QString, std::vector<const Finding*>> byFolder;
  for (const Finding& finding : findings) {
    if (!byFolder.contains(finding.folder)) order << finding.folder;
    byFolder[finding.folder].push_back(&finding);
  }
  QStringList lines;
  for (const QString& folder : order) {
    const std::vector<const Finding*>& found = byFolder.value(folder);
    const auto errors =
        std::count_if(found.begin(), found.end(), [](const Finding* f) { return isError(f->kind); });
    lines << folder + QStringLiteral(": %1 error(s), %2 note(s)")
                          .arg(errors)
                          .arg(static_cast<qsizetype>(found.size()) - errors);
    for (const bool wanted : {true, false})
      for (const Finding* finding : found) {
        if (isError(finding->kind) != wanted) continue;
        // A package another folder holds is listed under a heading elsewhere; here it says whose.
        const bool lack = finding->kind == Kind::Lacks || finding->kind == Kind::LacksNeeded;
        // Here the indented text becomes "lacks Textures/Foo.utx (needed by …), which B holds",
        // with no heading above it.
        const QString text = lack ? QStringLiteral("lacks ") + finding->text.trimmed() +
                                        QStringLiteral(", which ") + finding->other + QStringLiteral(" holds")
                                  : finding->text;
        lines << (wanted ? QStringLiteral("  error: ") : QStringLiteral("  note: ")) + text;
      }
  }
  return lines;
}

// One row per finding: kind name, folder, path, detail.
QList<QStringList> Report::tsvRows() const {
  QList<QStringList> rows;
  for (const Finding& finding : findings)
    rows << QStringList{kindName(finding.kind), finding.folder, finding.path, finding.detail};
  return rows;
}

namespace {
// The ServerPackages= and ServerActors= lines of the ini the game reads in `folder`, against the
// packages the game loads there.
std::vector<Finding> serverLineFindings(const GameFolder& folder) {
  // A given ini (from `inis`) is used as it is; otherwise the ini is the one beside the build this
  // machine runs.
  const GameLayout::SearchIni ini = GameLayout::searchIniOf(folder.path, folder.ini);
  // A missing or unreadable ini, or one larger than 16 MiB, gives no findings.
  const BoundedRead read = readBounded(ini.pathIn(folder.path), 16 * 1024 * 1024);
  if (!read.bytes) return {};
  // The outer value is empty when the folder loads no package of that name; the inner one is empty
  // when it loads one it cannot read.
  const ServerLines::Lookup loaded =
      [&folder](const QString& name) -> std::optional<std::optional<UnrealPackage>> {
    const auto found = folder.loaded.constFind(name.toCaseFolded());
    if (found == folder.loaded.constEnd()) return std::nullopt;
    return folder.files[*found].package;
  };
  // The ini is decoded the same way as an .int, by its mark, else as Latin-1.
  return ServerLines::lint(folder.path, ini.file, ServerLines::read(IntLint::textAsTheGameReads(*read.bytes)),
                           loaded);
}
}  // namespace

Report check(const QStringList& gameFolders, const std::function<void(int, int)>& progress,
             const QString& redirect, const QHash<QString, QString>& inis) {
  std::vector<GameFolder> folders;
  Report report;
  // `inis` is looked up by the path as given, before cleanPath().
  for (const QString& path : gameFolders) folders.push_back(list(QDir::cleanPath(path), inis.value(path)));
  // Against a folder that is none, every package of the others would be "lacking": it is said once.
  for (const GameFolder& folder : folders)
    if (folder.unusable)
      report.findings.insert(report.findings.end(), folder.findings.begin(), folder.findings.end());
  // Any unusable folder ends the check: the report then holds only the findings of the unusable
  // folders.
  if (report.unusable()) return report;
  int total = 0, done = 0;
  // Progress runs over every file of every folder, one step per package read.
  for (const GameFolder& folder : folders) total += static_cast<int>(folder.files.size());
  for (GameFolder& folder : folders)
    for (PackageFile& file : folder.files) {
      file.package = UnrealPackageReader::read(file.path, &file.why);
      if (progress) progress(++done, total);
    }
  for (GameFolder& folder : folders) {
    judgeFiles(folder);
    judgeNeeds(folder);
    judgeImports(folder);
    // Any file that the search paths reach under the name counts as found, readable or not.
    const std::vector<Finding> ints = IntLint::lint(folder.path, [&folder](const QString& package) {
      return folder.named.contains(package.toCaseFolded());
    });
    folder.findings.insert(folder.findings.end(), ints.begin(), ints.end());
    const std::vector<Finding> server = serverLineFindings(folder);
    folder.findings.insert(folder.findings.end(), server.begin(), server.end());
    report.findings.insert(report.findings.end(), folder.findings.begin(), folder.findings.end());
  }
  // Lacks and GUID differences need at least two folders.
  if (folders.size() >= 2) {
    const std::vector<Finding> between = compare(folders);
    report.findings.insert(report.findings.end(), between.begin(), between.end());
  }
  if (!redirect.isEmpty()) {
    const std::vector<Finding> served = auditRedirect(folders, QDir::cleanPath(redirect));
    report.findings.insert(report.findings.end(), served.begin(), served.end());
  }
  return report;
}

// Reads a .uz file from disk and gives the package inside it, as packageInUz() does for bytes in
// memory.
std::optional<UnrealPackage> packageInUzFile(const QString& path, QString& why) {
  constexpr qint64 kLargest = 256 * 1024 * 1024;  // larger than any package the game has
  QFile in(path);
  // Anything that is not a regular file, cannot be opened, or is over 256 MiB is refused before
  // any decoding.
  if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly) || in.size() > kLargest) {
    why = path + QStringLiteral(" cannot be read as a .uz file");
    return std::nullopt;
  }
  return packageInUz(in.readAll(), why);
}

// opendir() is tried so that a folder that is there but cannot be listed gives the system's
// reason, read from errno right after the failed call.
QString whyUnreadable(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir) {
    ::closedir(dir);
    return {};
  }
  return folder + QStringLiteral(" cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Each folder matching one of the five names in any letter case is returned, so on a disk that
// tells cases apart, Maps and maps both are; none of them gives an empty list.
QStringList typeFoldersIn(const QString& gameFolder) {
  static const char* const kTypeFolders[] = {"maps", "textures", "music", "sounds", "system"};
  QStringList folders;
  for (const QString& name : QDir(gameFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const char* type : kTypeFolders)
      if (name.compare(QLatin1String(type), Qt::CaseInsensitive) == 0) folders << name;
  return folders;
}

}  // namespace PackageCheck
