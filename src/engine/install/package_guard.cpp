#include "engine/install/package_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/install/install_transaction.h"
#include "engine/package/package_check.h"
#include "engine/package/unreal_package.h"

namespace {
QString baseKey(const QString& fileName) { return QFileInfo(fileName).completeBaseName().toCaseFolded(); }
}  // namespace

QSet<QString> PackageGuard::packagesIn(const QString& gameFolder) {
  QSet<QString> names;
  for (const QString& folder : PackageCheck::typeFoldersIn(gameFolder))
    for (const QString& file : QDir(gameFolder + QLatin1Char('/') + folder).entryList(QDir::Files))
      if (UnrealPackageReader::isPackageName(file)) names.insert(baseKey(file));
  return names;
}

QSet<QString>& PackageGuard::present(const QString& root) {
  auto known = present_.find(root);
  if (known == present_.end()) known = present_.emplace(root, packagesIn(root)).first;
  return known->second;
}

PackageGuard::Verdict PackageGuard::judge(const std::vector<InstallTransaction::StagedFile>& files,
                                          const QString& root, const QString& shown) {
  std::vector<ReadFile> read;
  for (const InstallTransaction::StagedFile& file : files) {
    if (!UnrealPackageReader::isPackageName(file.relativePath)) continue;
    ReadFile& one = read.emplace_back(ReadFile{file.relativePath, file.replacedPath, std::nullopt, {}});
    one.package = UnrealPackageReader::read(file.stagedPath, &one.why);
  }
  return judgeRead(read, root, shown);
}

PackageGuard::Verdict PackageGuard::judgeRead(const std::vector<ReadFile>& files, const QString& root,
                                              const QString& shown) {
  Verdict verdict;
  QSet<QString> inArchive;
  for (const ReadFile& file : files) inArchive.insert(baseKey(file.relativePath));
  const QSet<QString>& inDestination = present(root);
  for (const ReadFile& file : files) {
    const std::optional<UnrealPackage>& package = file.package;
    const QString& why = file.why;
    if (!package) {
      // A file that does not even begin as a package is nothing the game loads; one that does but
      // cannot be read (damaged, or tables beyond any real package's) could crash whoever loads it.
      if (why != UnrealPackageReader::kNotAPackage && verdict.unreadable.isEmpty())
        verdict.unreadable = QStringLiteral("it would install ") + file.relativePath +
                             QStringLiteral(", which is not a readable package (") + why + QLatin1Char(')');
      continue;
    }
    const QString fileName = QFileInfo(file.relativePath).fileName();
    QStringList missing;
    for (const QString& needed : package->neededPackages(QFileInfo(fileName).completeBaseName()))
      if (!inArchive.contains(needed.toCaseFolded()) && !inDestination.contains(needed.toCaseFolded()))
        missing << needed;
    if (!missing.isEmpty())
      verdict.missingNeeds << fileName + QStringLiteral(" needs ") + missing.join(QStringLiteral(", ")) +
                                  QStringLiteral(", found neither in the archive nor in ") + shown;
    // A package replaced by another build of itself (as patches ship) keeps its GUID.
    if (file.replacedPath.isEmpty() || !package->guid || !verdict.versionChange.isEmpty()) continue;
    const std::optional<UnrealPackage> old = UnrealPackageReader::read(file.replacedPath);
    if (old && old->guid && *old->guid != *package->guid)
      verdict.versionChange = QStringLiteral("it would replace ") + file.relativePath +
                              QStringLiteral(
                                  " by a package with another GUID; players and servers holding the old "
                                  "one could no longer play together");
  }
  return verdict;
}

void PackageGuard::installed(const std::vector<InstallTransaction::StagedFile>& files, const QString& root) {
  QSet<QString>& names = present(root);
  for (const InstallTransaction::StagedFile& file : files)
    if (UnrealPackageReader::isPackageName(file.relativePath)) names.insert(baseKey(file.relativePath));
}
