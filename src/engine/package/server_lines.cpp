/*
 * Pulls the ServerPackages= and ServerActors= lines out of an ini's [Engine.GameEngine] section
 * and turns each problem with them into a finding. read() yields each line with its key as
 * written, its trimmed value and its number from 1. lint() takes those lines in order, resolves
 * each entry's package through the caller's Lookup, and reports at most one finding per line.
 */
#include "engine/package/server_lines.h"

#include <QDir>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace ServerLines {
namespace {

using PackageCheck::Finding;
using PackageCheck::Kind;

bool isServerKey(const QString& key) {
  return key.compare(QLatin1String("ServerPackages"), Qt::CaseInsensitive) == 0 ||
         key.compare(QLatin1String("ServerActors"), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::vector<Line> read(const QString& iniText) {
  std::vector<Line> lines;
  bool inEngine = false;
  const QStringList all = iniText.split(QLatin1Char('\n'));
  for (int i = 0; i < all.size(); ++i) {
    // Trimming also drops the \r of CRLF files. Any other section head ends [Engine.GameEngine],
    // and a later repeat of that head starts it again.
    const QString line = all[i].trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEngine = line.compare(QLatin1String("[Engine.GameEngine]"), Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A commented-out ";ServerPackages=" keeps its ';' in the key, so it is not taken.
    if (!inEngine || equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    if (isServerKey(key)) lines.push_back({key, line.mid(equals + 1).trimmed(), i + 1});
  }
  return lines;
}

std::vector<Finding> lint(const QString& gameFolder, const QString& ini, const std::vector<Line>& lines,
                          const Lookup& loaded) {
  std::vector<Finding> findings;
  QHash<QString, int> seen;  // ServerPackages entry, case folded -> its first line
  const auto add = [&](Kind kind, const Line& line, const QString& detail) {
    const QString where = QStringLiteral("line %1: %2=%3").arg(line.number).arg(line.key, line.value);
    findings.push_back({kind,
                        gameFolder,
                        ini,
                        where + QStringLiteral(": ") + detail,
                        (QDir::isAbsolutePath(ini) ? ini : gameFolder + QLatin1Char('/') + ini) +
                            QLatin1Char(' ') + where + QStringLiteral(": ") + detail,
                        {}});
  };
  for (const Line& line : lines) {
    const bool isPackages = line.key.compare(QLatin1String("ServerPackages"), Qt::CaseInsensitive) == 0;
    // The package is the text before the first dot, so the ServerActors entry
    // "MapVoteLA13.BDBMapVote" is looked up as MapVoteLA13. An empty result (from "=" or ".u")
    // yields no finding at all.
    const QString package = line.value.section(QLatin1Char('.'), 0, 0).trimmed();
    if (package.isEmpty()) continue;
    if (isPackages && line.value.contains(QLatin1Char('.'))) {
      add(Kind::ServerLineFileEnding, line,
          QStringLiteral("a package is named without its file ending (") + package + QStringLiteral(")"));
      continue;
    }
    const std::optional<std::optional<UnrealPackage>> found = loaded(package);
    if (!found) {
      add(Kind::ServerLineMissing, line,
          QStringLiteral("the game finds no package ") + package +
              QStringLiteral(" here: a server started from this folder stops at start"));
      continue;
    }
    if (!isPackages) continue;
    // Duplicates are matched case-folded, and only entries the game finds are recorded. A missing
    // name written twice is therefore reported twice as missing.
    if (const auto first = seen.constFind(package.toCaseFolded()); first != seen.constEnd()) {
      add(Kind::ServerLineDuplicate, line, QStringLiteral("named already on line %1").arg(*first));
      continue;
    }
    seen.insert(package.toCaseFolded(), line.number);
    if (!*found) continue;  // an unreadable package is named as damaged by the check itself
    const uint32_t flags = (*found)->flags;
    // Server-side only is checked first, so a package flagged both ways gets only that finding.
    if ((flags & UnrealPackage::kServerSideOnly) != 0)
      add(Kind::ServerLineServerOnly, line,
          package + QStringLiteral(" is flagged server-side only: clients never get it"));
    else if ((flags & UnrealPackage::kAllowDownload) == 0)
      add(Kind::ServerLineNoDownload, line,
          package + QStringLiteral(" lacks the allow-download flag: clients without it cannot fetch it"));
  }
  return findings;
}

}  // namespace ServerLines
