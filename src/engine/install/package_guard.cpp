/*
 * Judges the Unreal packages an install run brings against every destination of the run, then
 * tracks what the run put there. readStaged parses the staged package files, and judge compares
 * them with each destination's packages, which are listed on first use through PackageSearch and
 * parsed file by file on first use. It returns one verdict for all destinations. installed then
 * records the files as held, as needing a check, and, for servers, as code packages clients
 * download. After the run, missingNeeds reports lacking needs and unexported imports and clears
 * the needing lists, and takeServerPackages hands out and clears the download lists, which advice
 * and changeLine word as ServerPackages lines.
 */
#include "engine/install/package_guard.h"

#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <Qt>
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/install/install_transaction.h"
#include "engine/package/game_layout.h"
#include "engine/package/import_check.h"
#include "engine/package/package_search.h"
#include "engine/package/server_packages_edit.h"
#include "engine/package/unreal_package.h"

void PackageGuard::addDestination(const QString& shown, const QString& root, bool server,
                                  const QString& ini) {
  // A shown path already added is ignored, so the first call's root, server flag and ini stay.
  if (find(shown)) return;
  // Each Destination lives on the heap, so the raw pointers that find returns stay valid while
  // destinations_ grows.
  auto destination = std::make_unique<Destination>();
  destination->shown = shown;
  destination->root = root;
  destination->server = server;
  destination->ini = ini;
  destinations_.push_back(std::move(destination));
}

// Destinations are matched by exact, case-sensitive shown path.
PackageGuard::Destination* PackageGuard::find(const QString& shown) {
  for (const std::unique_ptr<Destination>& destination : destinations_)
    if (destination->shown == shown) return destination.get();
  return nullptr;
}

std::vector<PackageGuard::ReadFile> PackageGuard::readStaged(
    const std::vector<InstallTransaction::StagedFile>& files) {
  std::vector<ReadFile> read;
  for (const InstallTransaction::StagedFile& file : files) {
    // Non-package files get no ReadFile at all, so judge and installed never see them.
    if (!UnrealPackageReader::isPackageName(file.relativePath)) continue;
    // The entry is placed first so that read can write its failure reason straight into one.why;
    // package stays empty when reading fails.
    ReadFile& one = read.emplace_back(ReadFile{file.relativePath, std::nullopt, {}});
    one.package = UnrealPackageReader::read(file.stagedPath, &one.why);
  }
  return read;
}

// The destination's packages as the game finds them, listed the first time they are asked for.
QHash<QString, std::vector<PackageGuard::Held>>& PackageGuard::packagesOf(Destination& destination) {
  // The listing happens once; after that, installed() edits this same hash, so what the run
  // installed counts as present.
  if (destination.listed) return destination.packages;
  destination.listed = true;
  const PackageSearch search(destination.root, destination.ini);
  // Files sharing a key are appended in the order search.files() yields them; judge and the import
  // check treat the front one as the file the game loads.
  for (const PackageSearch::Found& found : search.files())
    destination.packages[PackageSearch::keyOf(found.relativePath)].push_back(
        {found.relativePath, found.path, false, nullptr});
  return destination.packages;
}

const UnrealPackage* PackageGuard::packageOf(Held& held) {
  // read is set before the attempt, so an unreadable file is tried only once and its package stays
  // null.
  if (!held.read) {
    held.read = true;
    if (std::optional<UnrealPackage> package = UnrealPackageReader::read(held.path))
      held.package = std::make_shared<const UnrealPackage>(std::move(*package));
  }
  return held.package.get();
}

std::optional<std::array<uint8_t, 16>> PackageGuard::guidOf(Held& held) {
  const UnrealPackage* package = packageOf(held);
  // Empty when the package cannot be read or carries no GUID.
  return package ? package->guid : std::nullopt;
}

namespace {
// Why an archive is kept, worded around the destinations it holds for.
struct Concern {
  QString head;  // what the archive would do
  QString tail;  // why that is not done
  bool empty() const { return head.isEmpty(); }
  bool operator==(const Concern& other) const { return head == other.head && tail == other.tail; }
};
}  // namespace

PackageGuard::Verdict PackageGuard::judge(const std::vector<ReadFile>& files, bool allowVersionChange) {
  Verdict verdict;
  // Every package whose version would change, and the first second package of one name; with the
  // destinations each holds for: one decision, said once, naming all it concerns.
  QStringList replaced;
  // The destinations where any replacement was found, named only when there are several
  // destinations.
  QStringList replacedIn;
  // Only the first "beside" conflict is worded; besideIn collects each destination where that same
  // conflict arises.
  Concern beside;
  QStringList besideIn;
  // Keeps each list free of duplicates, in first-seen order.
  const auto note = [](QStringList& list, const QString& item) {
    if (!list.contains(item)) list << item;
  };
  for (const ReadFile& file : files) {
    if (!file.package) {
      // A file that does not even begin as a package is nothing the game loads; one that does but
      // cannot be read (damaged, or tables beyond any real package's) could crash whoever loads it.
      if (file.why != UnrealPackageReader::kNotAPackage && verdict.unreadable.isEmpty())
        verdict.unreadable = QStringLiteral("it would install ") + file.relativePath +
                             QStringLiteral(", which is not a readable package (") + file.why +
                             QLatin1Char(')');
      // Only the first unreadable file is named; a file that is simply not a package is skipped
      // without any verdict.
      continue;
    }
    // With version changes allowed, only an unreadable file can keep the archive, and no
    // destination is even listed.
    if (allowVersionChange) continue;
    const QString key = PackageSearch::keyOf(file.relativePath);
    for (const std::unique_ptr<Destination>& destination : destinations_) {
      // operator[] inserts an empty list for an absent key; lackedPackages and the import lookup
      // both treat an empty list as no package.
      std::vector<Held>& held = packagesOf(*destination)[key];
      Held* same = nullptr;
      // If several held files share the path (case ignored), the last one found is compared.
      for (Held& one : held)
        if (one.relativePath.compare(file.relativePath, Qt::CaseInsensitive) == 0) same = &one;
      if (same) {
        // A package replaced by another build of itself (as patches ship) keeps its GUID.
        const auto guid = guidOf(*same);
        // Only two known GUIDs that differ count as a replacement; if either GUID is unknown, the
        // file passes.
        if (file.package->guid && guid && *guid != *file.package->guid) {
          note(replaced, file.relativePath);
          note(replacedIn, destination->shown);
        }
      } else if (!held.empty()) {
        // The game loads one package per name, whatever its ending.
        const auto guid = guidOf(held.front());
        // A file whose GUID equals the loaded package's is taken as the same package under another
        // path, not a conflict.
        if (guid && file.package->guid && *guid == *file.package->guid) continue;
        const Concern why{QStringLiteral("it would add ") + file.relativePath + QStringLiteral(" beside ") +
                              held.front().relativePath +
                              QStringLiteral("; the game loads only one package named ") +
                              QFileInfo(file.relativePath).completeBaseName(),
                          {}};
        // The first concern is fixed. A later destination is added only when it yields exactly the
        // same text, meaning the same file beside the same front file.
        if (beside.empty()) beside = why;
        if (why == beside) note(besideIn, destination->shown);
      }
    }
  }
  // With several destinations, the line names each one concerned.
  const bool several = destinations_.size() >= 2;
  // A replacement outranks a "beside" conflict, and keep stays empty when neither arose. Example:
  // replaced = {Maps/DM-Foo.unr} in /a and /b gives "it would replace Maps/DM-Foo.unr by a package
  // with another GUID in /a, /b; players and servers…".
  if (!replaced.isEmpty()) {
    verdict.keep = QStringLiteral("it would replace ") + replaced.join(QStringLiteral(", ")) +
                   (replaced.size() == 1 ? QStringLiteral(" by a package with another GUID")
                                         : QStringLiteral(" by packages with other GUIDs")) +
                   (several ? QStringLiteral(" in ") + replacedIn.join(QStringLiteral(", ")) : QString()) +
                   QStringLiteral("; players and servers holding the old one could no longer play together");
  } else if (!beside.empty()) {
    verdict.keep = beside.head +
                   (several ? QStringLiteral(" (in ") + besideIn.join(QStringLiteral(", ")) + QLatin1Char(')')
                            : QString());
  }
  return verdict;
}

// Tests the exact openings judge gives keep, so rewording either message there must change these
// too. The unreadable message opens "it would install ", so it is never a version decision.
bool PackageGuard::isVersionDecision(const QString& why) {
  return why.startsWith(QLatin1String("it would replace ")) || why.startsWith(QLatin1String("it would add "));
}

void PackageGuard::installed(const std::vector<ReadFile>& files, const QString& shown,
                             const QString& archive) {
  // An unknown shown path records nothing.
  Destination* destination = find(shown);
  if (!destination) return;
  QHash<QString, std::vector<Held>>& packages = packagesOf(*destination);
  for (const ReadFile& file : files) {
    const QString fileName = QFileInfo(file.relativePath).fileName();
    std::vector<Held>& held = packages[PackageSearch::keyOf(fileName)];
    // One shared copy serves both the held entry and the needing entry.
    const auto package = file.package ? std::make_shared<const UnrealPackage>(*file.package) : nullptr;
    // An empty path with read already true means packageOf never goes to disk for it; a null
    // package stands for an unreadable file.
    const Held now{file.relativePath, {}, true, package};
    bool replaced = false;
    // A held file of the same path (case ignored) is overwritten in place, keeping search order.
    // Otherwise the new file is appended, so an earlier-found file of that name stays in front.
    for (Held& one : held)
      if (one.relativePath.compare(file.relativePath, Qt::CaseInsensitive) == 0) {
        one = now;
        replaced = true;
      }
    if (!replaced) held.push_back(now);
    // Only readable packages are checked for needs later, and the archive is remembered by file
    // name only.
    if (package) destination->needing.push_back({fileName, QFileInfo(archive).fileName(), package});
    const bool clientsDownload = package && (package->flags & UnrealPackage::kAllowDownload) &&
                                 !(package->flags & UnrealPackage::kServerSideOnly);
    // Only servers collect here, and only .u files that allow download and are not server-side
    // only; the archive keeps its full path for advice lines.
    if (destination->server && clientsDownload && fileName.endsWith(QLatin1String(".u"), Qt::CaseInsensitive))
      destination->downloaded.push_back({fileName, archive});
  }
}

namespace {
// For a line that replaces an older version's: the other lines of the server's files that name the
// old version (its ServerActors= line, a map-vote config, a start line), which stay as they are.
QString alsoNamingIn(const QString& root, const QString& ini, const ServerPackagesEdit::Change& change) {
  // Without a replaced version, there is nothing else to point to.
  if (change.replaced.isEmpty()) return {};
  QStringList other = ServerPackagesEdit::linesNaming(root, change.replaced);
  // Drops the entry naming the very line the change edits, written as "<ini> line <n>".
  other.removeAll(ini + QStringLiteral(" line ") + QString::number(change.line));
  if (other.isEmpty()) return {};
  // At most five places are named: eight places give five, then " and 3 more".
  constexpr int kNamed = 5;
  QString named = other.mid(0, kNamed).join(QStringLiteral(", "));
  if (other.size() > kNamed) named += QStringLiteral(" and %1 more").arg(other.size() - kNamed);
  return QStringLiteral("; ") + change.replaced + QStringLiteral(" is named too in ") + named;
}
}  // namespace

QStringList PackageGuard::overrideAdvice(const ServerPackages& server,
                                         const ServerPackagesEdit::Override& vote) {
  QStringList lines;
  for (const ServerPackages::Package& package : server.packages) {
    const QString name = QFileInfo(package.fileName).completeBaseName();
    // A package the map vote config already names needs no advice.
    if (vote.names(name)) continue;
    lines << QFileInfo(package.archive).fileName() + QStringLiteral(" brings ") + package.fileName +
                 QStringLiteral(", which clients download; ") + server.shown + QStringLiteral(": ") +
                 vote.advice(name);
  }
  return lines;
}

std::vector<PackageGuard::ServerPackages> PackageGuard::takeServerPackages() {
  std::vector<ServerPackages> servers;
  for (const std::unique_ptr<Destination>& destination : destinations_) {
    if (destination->downloaded.empty()) continue;
    // The ini is the search ini of the root as found at hand-out time.
    servers.push_back({destination->shown, destination->root, GameLayout::searchIniOf(destination->root).file,
                       std::move(destination->downloaded)});
    // Cleared after the move, so a second call returns nothing for this server until installed
    // adds more.
    destination->downloaded.clear();
  }
  return servers;
}

QString PackageGuard::changeLine(const ServerPackages& server, const ServerPackagesEdit::Change& change,
                                 const QString& verb) {
  for (const ServerPackages::Package& package : server.packages) {
    // Packages are matched on base name with case ignored; the first match wins, and no match
    // gives an empty string.
    if (QFileInfo(package.fileName).completeBaseName().compare(change.package, Qt::CaseInsensitive) != 0)
      continue;
    return QFileInfo(package.archive).fileName() + QStringLiteral(" brings ") + package.fileName +
           QStringLiteral(", which clients download; ") + server.shown + QLatin1Char('/') + server.ini +
           verb + ServerPackagesEdit::describe(change) + alsoNamingIn(server.root, server.ini, change);
  }
  return {};
}

QStringList PackageGuard::advice(const ServerPackages& server, const QString& verb) {
  // When a map vote writes ServerPackages, its advice replaces the ini reading entirely.
  if (const std::optional<ServerPackagesEdit::Override> vote = ServerPackagesEdit::overrideIn(server.root))
    return overrideAdvice(server, *vote);
  // The ini is read up to 16 MiB; if it cannot be read, planning runs on empty text.
  const BoundedRead read = readBounded(server.root + QLatin1Char('/') + server.ini, 16 * 1024 * 1024);
  const QString text = read.bytes ? ServerPackagesEdit::textOf(*read.bytes) : QString();
  QStringList lines;
  for (const ServerPackages::Package& package : server.packages)
    for (const ServerPackagesEdit::Change& change :
         ServerPackagesEdit::plan(text, {QFileInfo(package.fileName).completeBaseName()}))
      lines << changeLine(server, change, verb);
  return lines;
}

void PackageGuard::sayFor(Said& said, const QString& line, const QString& destination) {
  // A line already said for another destination only gains this destination in its list.
  for (auto& [text, where] : said)
    if (text == line) {
      if (!where.contains(destination)) where << destination;
      return;
    }
  said.emplace_back(line, QStringList{destination});
}

PackageGuard::Said PackageGuard::lackedPackages() {
  Said said;
  for (const std::unique_ptr<Destination>& destination : destinations_) {
    QHash<QString, std::vector<Held>>& packages = packagesOf(*destination);
    for (const Needing& needing : destination->needing) {
      QStringList missing;
      // Each needed name is looked up case-folded; a name with no entry, or an empty list, counts
      // as lacking.
      for (const QString& needed :
           needing.package->neededPackages(QFileInfo(needing.fileName).completeBaseName()))
        if (packages.value(needed.toCaseFolded()).empty()) missing << needed;
      if (missing.isEmpty()) continue;
      sayFor(said,
             needing.fileName + QStringLiteral(" (") + needing.archive + QStringLiteral(") needs ") +
                 missing.join(QStringLiteral(", ")),
             destination->shown);
    }
  }
  return said;
}

QStringList PackageGuard::unexportedImports() {
  // One report per archive head, missing file and objects, with every destination where it holds.
  struct Unexported {
    QString head;  // "DM-Foo.unr (foo.zip) "
    ImportCheck::Unresolved missing;
    QString importer;
    QStringList where;
  };
  std::vector<Unexported> found;  // in the order first found
  for (const std::unique_ptr<Destination>& destination : destinations_) {
    QHash<QString, std::vector<Held>>& packages = packagesOf(*destination);
    // Answers with the front held file of the name, read lazily, or an empty Loaded when the
    // destination has none.
    const ImportCheck::Lookup loaded = [&packages](const QString& name) {
      const auto held = packages.find(name.toCaseFolded());
      if (held == packages.end() || held->empty()) return ImportCheck::Loaded{};
      return ImportCheck::Loaded{packageOf(held->front()), QFileInfo(held->front().relativePath).fileName()};
    };
    for (const Needing& needing : destination->needing) {
      const QString head = needing.fileName + QStringLiteral(" (") + needing.archive + QStringLiteral(") ");
      const QString ownName = QFileInfo(needing.fileName).completeBaseName();
      for (ImportCheck::Unresolved& missing : ImportCheck::unresolved(*needing.package, ownName, loaded)) {
        // Duplicates are found on head, file and objects; the importer is not compared, so the
        // first one found is the one named.
        const auto same = std::find_if(found.begin(), found.end(), [&](const Unexported& one) {
          return one.head == head && one.missing.file == missing.file &&
                 one.missing.objects == missing.objects;
        });
        if (same == found.end())
          found.push_back({head, std::move(missing), needing.fileName, {destination->shown}});
        else if (!same->where.contains(destination->shown))
          same->where << destination->shown;
      }
    }
  }
  QStringList lines;
  for (const Unexported& one : found)
    lines << one.head +
                 ImportCheck::describe(one.missing, one.where.join(QStringLiteral(", ")), one.importer);
  return lines;
}

QStringList PackageGuard::missingNeeds() {
  QStringList lines;
  // Lacking packages come first, then unexported imports.
  for (const auto& [line, where] : lackedPackages())
    lines << line + QStringLiteral(", found neither in the run nor in ") + where.join(QStringLiteral(", "));
  lines += unexportedImports();
  // The needing lists are cleared so each need is reported once; the held packages stay listed for
  // later archives.
  for (const std::unique_ptr<Destination>& destination : destinations_) destination->needing.clear();
  return lines;
}
