/*
 * Finds the objects a package imports from other packages that those packages, as given by a
 * lookup, do not export, and puts one such gap into words. unresolved() walks the importer's
 * imports from other packages, skips the game's own packages and any the lookup cannot give, and
 * groups what is left by package in the order first met. describe() makes one line of one group
 * for a report.
 */
#include "engine/package/import_check.h"

#include <QFileInfo>
#include <QLatin1Char>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "engine/package/retail_packages.h"

namespace ImportCheck {

std::vector<Unresolved> unresolved(const UnrealPackage& importer, const QString& ownName,
                                   const Lookup& loaded) {
  std::vector<Unresolved> found;
  QSet<QString> said;  // each object once, however often the table names it
  for (const UnrealPackage::ObjectImport& import : importer.importsFromOthers(ownName)) {
    // A package counts as the game's own by the path System/NAME.u: its native classes are in no
    // table.
    if (RetailPackages::isGamesOwn(QStringLiteral("System/") + import.package + QStringLiteral(".u")))
      continue;
    const Loaded exporter = loaded(import.package);
    // A package the lookup cannot give (missing or unreadable) is left to other checks; an import
    // found among the exports is met.
    if (!exporter.package || exporter.package->exportsObject(import.path, import.className)) continue;
    Unresolved* same = nullptr;
    for (Unresolved& one : found)
      if (one.package.compare(import.package, Qt::CaseInsensitive) == 0) same = &one;
    if (!same) same = &found.emplace_back(Unresolved{import.package, exporter.file, {}});
    // The `said` set spans every package and is case-folded, so FooTex.Wall.Brick imported twice,
    // or once as footex.wall.brick, is listed once.
    if (!said.contains(import.text().toCaseFolded())) {
      said.insert(import.text().toCaseFolded());
      same->objects << import.text();
    }
  }
  return found;
}

QString describe(const Unresolved& missing, const QString& where, const QString& importerName) {
  constexpr int kNamed = 3;
  // With five objects A to E, this gives "A, B, C and 2 more".
  QString objects = missing.objects.mid(0, kNamed).join(QStringLiteral(", "));
  if (missing.objects.size() > kNamed)
    objects += QStringLiteral(" and %1 more").arg(missing.objects.size() - kNamed);
  return QStringLiteral("imports ") + objects + QStringLiteral(", which ") + missing.file +
         (where.isEmpty() ? QString() : QStringLiteral(" in ") + where) +
         QStringLiteral(" does not export: the server would fail to load ") +
         QFileInfo(importerName).completeBaseName();
}

}  // namespace ImportCheck
