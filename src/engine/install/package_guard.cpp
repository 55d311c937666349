#include "engine/install/package_guard.h"

#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <Qt>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/install/install_transaction.h"
#include "engine/package/package_search.h"
#include "engine/package/unreal_package.h"

void PackageGuard::addDestination(const QString& shown, const QString& root) {
  if (find(shown)) return;
  auto destination = std::make_unique<Destination>();
  destination->shown = shown;
  destination->root = root;
  destinations_.push_back(std::move(destination));
}

PackageGuard::Destination* PackageGuard::find(const QString& shown) {
  for (const std::unique_ptr<Destination>& destination : destinations_)
    if (destination->shown == shown) return destination.get();
  return nullptr;
}

std::vector<PackageGuard::ReadFile> PackageGuard::readStaged(
    const std::vector<InstallTransaction::StagedFile>& files) {
  std::vector<ReadFile> read;
  for (const InstallTransaction::StagedFile& file : files) {
    if (!UnrealPackageReader::isPackageName(file.relativePath)) continue;
    ReadFile& one = read.emplace_back(ReadFile{file.relativePath, std::nullopt, {}});
    one.package = UnrealPackageReader::read(file.stagedPath, &one.why);
  }
  return read;
}

// The destination's packages as the game finds them, listed the first time they are asked for.
QHash<QString, std::vector<PackageGuard::Held>>& PackageGuard::packagesOf(Destination& destination) {
  if (destination.listed) return destination.packages;
  destination.listed = true;
  const PackageSearch search(destination.root);
  for (const PackageSearch::Found& found : search.files())
    destination.packages[PackageSearch::keyOf(found.relativePath)].push_back(
        {found.relativePath, found.path, false, std::nullopt});
  return destination.packages;
}

const std::optional<std::array<uint8_t, 16>>& PackageGuard::guidOf(Held& held) {
  if (!held.read) {
    held.read = true;
    if (const std::optional<UnrealPackage> package = UnrealPackageReader::read(held.path))
      held.guid = package->guid;
  }
  return held.guid;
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
  QStringList replacedIn;
  Concern beside;
  QStringList besideIn;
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
      continue;
    }
    if (allowVersionChange) continue;
    const QString key = PackageSearch::keyOf(file.relativePath);
    for (const std::unique_ptr<Destination>& destination : destinations_) {
      std::vector<Held>& held = packagesOf(*destination)[key];
      Held* same = nullptr;
      for (Held& one : held)
        if (one.relativePath.compare(file.relativePath, Qt::CaseInsensitive) == 0) same = &one;
      if (same) {
        // A package replaced by another build of itself (as patches ship) keeps its GUID.
        const auto& guid = guidOf(*same);
        if (file.package->guid && guid && *guid != *file.package->guid) {
          note(replaced, file.relativePath);
          note(replacedIn, destination->shown);
        }
      } else if (!held.empty()) {
        // The game loads one package per name, whatever its ending.
        const auto& guid = guidOf(held.front());
        if (guid && file.package->guid && *guid == *file.package->guid) continue;
        const Concern why{QStringLiteral("it would add ") + file.relativePath + QStringLiteral(" beside ") +
                              held.front().relativePath +
                              QStringLiteral("; the game loads only one package named ") +
                              QFileInfo(file.relativePath).completeBaseName(),
                          {}};
        if (beside.empty()) beside = why;
        if (why == beside) note(besideIn, destination->shown);
      }
    }
  }
  // With several destinations, the line names each one concerned.
  const bool several = destinations_.size() >= 2;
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

bool PackageGuard::isVersionDecision(const QString& why) {
  return why.startsWith(QLatin1String("it would replace ")) || why.startsWith(QLatin1String("it would add "));
}

void PackageGuard::installed(const std::vector<ReadFile>& files, const QString& shown,
                             const QString& archive) {
  Destination* destination = find(shown);
  if (!destination) return;
  QHash<QString, std::vector<Held>>& packages = packagesOf(*destination);
  for (const ReadFile& file : files) {
    const QString fileName = QFileInfo(file.relativePath).fileName();
    std::vector<Held>& held = packages[PackageSearch::keyOf(fileName)];
    Held now{file.relativePath, {}, true, file.package ? file.package->guid : std::nullopt};
    bool replaced = false;
    for (Held& one : held)
      if (one.relativePath.compare(file.relativePath, Qt::CaseInsensitive) == 0) {
        one = now;
        replaced = true;
      }
    if (!replaced) held.push_back(now);
    if (file.package)
      destination->needing.push_back({fileName, QFileInfo(archive).fileName(),
                                      file.package->neededPackages(QFileInfo(fileName).completeBaseName())});
  }
}

QStringList PackageGuard::missingNeeds() {
  QStringList lines;                     // without their destinations, in the order first found
  std::map<QString, QStringList> where;  // line -> the destinations lacking it
  for (const std::unique_ptr<Destination>& destination : destinations_) {
    QHash<QString, std::vector<Held>>& packages = packagesOf(*destination);
    for (const Needing& needing : destination->needing) {
      QStringList missing;
      for (const QString& needed : needing.needs)
        if (packages.value(needed.toCaseFolded()).empty()) missing << needed;
      if (missing.isEmpty()) continue;
      const QString line = needing.fileName + QStringLiteral(" (") + needing.archive +
                           QStringLiteral(") needs ") + missing.join(QStringLiteral(", "));
      if (!where.count(line)) lines << line;
      if (!where[line].contains(destination->shown)) where[line] << destination->shown;
    }
    destination->needing.clear();  // said once
  }
  QStringList said;
  for (const QString& line : lines)
    said << line + QStringLiteral(", found neither in the run nor in ") +
                where[line].join(QStringLiteral(", "));
  return said;
}
