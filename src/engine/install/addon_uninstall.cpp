#include "engine/install/addon_uninstall.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLatin1Char>
#include <QLatin1String>
#include <QSet>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "engine/archive/entry_names.h"
#include "engine/files/file_identity.h"
#include "engine/files/file_operations.h"
#include "engine/files/private_names.h"
#include "engine/install/backup_journal.h"
#include "engine/install/folder_settle.h"
#include "engine/install/server_ini_write.h"
#include "engine/ledger/addon_ledger.h"
#include "engine/ledger/folder_ledger.h"
#include "engine/numbered_error.h"
#include "engine/package/game_layout.h"
#include "engine/package/package_search.h"
#include "engine/package/server_lines.h"
#include "engine/package/server_packages_edit.h"
#include "engine/package/unreal_package.h"

namespace {
QString backupsOf(const QString& gameFolder) { return BackupJournal::backupFolderOf(gameFolder); }

// What the uninstall does to one of the add-on's files.
AddonUninstall::Step actionFor(const AddonLedger& ledger, const AddonLedger::Addon& addon,
                               const AddonLedger::File& file, const QString& gameFolder) {
  using Action = AddonUninstall::Action;
  if (const AddonLedger::Addon* later = ledger.writerAfter(addon, file.path))
    return {file.path, Action::KeepWrittenLater, {}, later->name, {}};
  const QString path = gameFolder + QLatin1Char('/') + file.path;
  if (!QFileInfo::exists(path)) return {file.path, Action::AlreadyGone, {}, {}, {}};
  if (QFileInfo(path).size() != static_cast<qint64>(file.size) ||
      FolderLedger::digestOf(path, file.digest) != file.digest)
    return {file.path, Action::KeepChanged, {}, {}, {}};
  if (file.replaced) return {file.path, Action::PutBack, file.kept, {}, {}};
  return {file.path, Action::Remove, {}, {}, {}};
}

AddonUninstall::Step stepFor(const AddonLedger& ledger, const AddonLedger::Addon& addon,
                             const AddonLedger::File& file, const QString& gameFolder) {
  AddonUninstall::Step step = actionFor(ledger, addon, file, gameFolder);
  step.guid = file.guid;
  return step;
}

// The file the folder has at `found` once the uninstall is done: for a version put back, the kept one.
QString versionAfter(const PackageSearch::Found& found, const QHash<QString, QString>& putBack,
                     const QString& gameFolder) {
  const QString kept = putBack.value(EntryNames::sameFileKey(found.relativePath));
  return kept.isEmpty() ? found.path : backupsOf(gameFolder) + QLatin1Char('/') + kept;
}

// What the uninstall does to the needs between the folder's packages:
//  - refusals: every remaining package that imports a package the uninstall would take away;
//  - hints: every package another add-on brought that the add-on's packages imported and no
//    remaining package imports. They are only named; nothing else is removed.
struct NeedsAfter {
  QStringList refusals, hints;
  QStringList gone;  // the package names the folder would no longer have
};
NeedsAfter needsAfter(const AddonUninstall::Plan& plan, const AddonLedger& ledger,
                      const QString& gameFolder) {
  using Action = AddonUninstall::Action;
  QSet<QString> removed;            // files that go
  QHash<QString, QString> putBack;  // file -> the kept version that comes back
  for (const AddonUninstall::Step& step : plan.steps) {
    if (step.action == Action::Remove) removed.insert(EntryNames::sameFileKey(step.path));
    if (step.action == Action::PutBack) putBack.insert(EntryNames::sameFileKey(step.path), step.kept);
  }
  if (removed.isEmpty() && putBack.isEmpty()) return {};
  const PackageSearch search(gameFolder);
  const auto remains = [&](const PackageSearch::Found& found) {
    return !removed.contains(EntryNames::sameFileKey(found.relativePath));
  };
  // The package names the folder would no longer have.
  QHash<QString, QString> gone;  // key -> name as the add-on's file has it
  for (const AddonUninstall::Step& step : plan.steps) {
    const QString fileName = QFileInfo(step.path).fileName();
    if (step.action != Action::Remove || !UnrealPackageReader::isPackageName(fileName)) continue;
    const QString key = PackageSearch::keyOf(fileName);
    bool another = false;
    for (const PackageSearch::Found* found : search.named(key)) another = another || remains(*found);
    if (!another) gone.insert(key, QFileInfo(fileName).completeBaseName());
  }
  NeedsAfter needs;
  needs.gone = gone.values();
  QHash<QString, QString> neededByLeaving;  // package key -> the leaving file that imported it
  QSet<QString> neededByRemaining;
  for (const PackageSearch::Found& found : search.files()) {
    const bool leaving = !remains(found) || putBack.contains(EntryNames::sameFileKey(found.relativePath));
    const QString fileName = QFileInfo(found.path).fileName();
    const QString ownName = QFileInfo(fileName).completeBaseName();
    if (leaving) {
      // The add-on's version, as it is now.
      if (const std::optional<UnrealPackage> package = UnrealPackageReader::read(found.path))
        for (const QString& needed : package->neededPackages(ownName))
          if (!neededByLeaving.contains(PackageSearch::keyOf(needed)))
            neededByLeaving.insert(PackageSearch::keyOf(needed), fileName);
    }
    if (!remains(found)) continue;
    const std::optional<UnrealPackage> package =
        UnrealPackageReader::read(versionAfter(found, putBack, gameFolder));
    if (!package) continue;
    for (const QString& needed : package->neededPackages(ownName)) {
      const QString key = PackageSearch::keyOf(needed);
      neededByRemaining.insert(key);
      const auto lost = gone.constFind(key);
      if (lost == gone.constEnd()) continue;
      const AddonLedger::Addon* owner = ledger.ownerOf(found.relativePath);
      needs.refusals << fileName +
                            (owner ? QStringLiteral(" (") + owner->name + QLatin1Char(')') : QString()) +
                            QStringLiteral(" needs ") + *lost + QStringLiteral(", which uninstalling ") +
                            plan.name + QStringLiteral(" would remove");
    }
  }
  for (auto needed = neededByLeaving.constBegin(); needed != neededByLeaving.constEnd(); ++needed) {
    if (neededByRemaining.contains(needed.key())) continue;
    for (const PackageSearch::Found* found : search.named(needed.key())) {
      if (!remains(*found)) continue;
      // The one the game loads; the game's own files and what came by hand are not the hint's.
      const AddonLedger::Addon* owner = ledger.ownerOf(found->relativePath);
      if (owner && owner->id != plan.id)
        needs.hints << QStringLiteral("no package needs ") + QFileInfo(found->path).fileName() +
                           QStringLiteral(" (") + owner->name + QStringLiteral(") any more: it came for ") +
                           needed.value();
      break;
    }
  }
  needs.hints.sort();
  return needs;
}

// The lines of the add-on's own in `ini` that name a package the uninstall takes away go with it.
void takeOwnLinesOut(AddonUninstall::Plan& plan, const QString& ini, const QStringList& values,
                     const QString& gameFolder) {
  const ServerIniWrite::IniBytes read = ServerIniWrite::readIni(gameFolder, ini);
  if (!QFileInfo::exists(gameFolder + QLatin1Char('/') + ini)) return;  // nothing left to take out
  if (!read.why.isEmpty()) {
    plan.refusals << ini + QStringLiteral(": ") + read.why + QStringLiteral(": the lines ") + plan.name +
                         QStringLiteral(" put there cannot be taken out");
    return;
  }
  const std::vector<ServerPackagesEdit::Change> changes =
      ServerPackagesEdit::removal(ServerPackagesEdit::textOf(read.bytes), values);
  if (changes.empty()) return;  // taken out by hand already
  const QByteArray bytes = ServerPackagesEdit::apply(read.bytes, changes);
  if (bytes.isEmpty()) {
    plan.refusals << ini + QStringLiteral(": its text cannot be kept whole");
    return;
  }
  QStringList said;
  for (const ServerPackagesEdit::Change& change : changes) said << ServerPackagesEdit::describe(change);
  plan.steps.push_back({ini, AddonUninstall::Action::TakeLinesOut, {}, said.join(QStringLiteral("; ")), {}});
  plan.iniBytes.insert(ini, bytes);
}

// What the server's ini says of the packages the uninstall takes away: the add-on's own lines go
// with it; a line that came from elsewhere refuses it, for the server would stop at its start.
void planIniLines(AddonUninstall::Plan& plan, const AddonLedger::Addon& addon, const QStringList& gone,
                  const QString& gameFolder) {
  std::map<QString, QStringList> own;  // ini -> the add-on's entries there that go
  for (const AddonLedger::IniLine& line : addon.iniLines)
    if (gone.contains(line.value, Qt::CaseInsensitive)) own[line.ini] << line.value;
  for (const auto& [ini, values] : own) takeOwnLinesOut(plan, ini, values, gameFolder);
  if (gone.isEmpty()) return;
  const QString ini = GameLayout::searchIniOf(gameFolder).file;
  const ServerIniWrite::IniBytes read = ServerIniWrite::readIni(gameFolder, ini);
  if (!read.why.isEmpty()) return;
  const QStringList& ours = own[ini];
  for (const ServerLines::Line& line : ServerLines::read(ServerPackagesEdit::textOf(read.bytes))) {
    const QString package = line.value.section(QLatin1Char('.'), 0, 0).trimmed();
    if (!gone.contains(package, Qt::CaseInsensitive)) continue;
    if (line.key.compare(QLatin1String("ServerPackages"), Qt::CaseInsensitive) == 0 &&
        ours.contains(line.value, Qt::CaseInsensitive))
      continue;
    plan.refusals << QStringLiteral(
                         "%1 line %2 (%3=%4) names %5, which uninstalling %6 would remove: the server "
                         "would not start (take the line out first)")
                         .arg(ini)
                         .arg(line.number)
                         .arg(line.key, line.value, package, plan.name);
  }
}

// Holds the game folder as a run does, so that no install or undo works there meanwhile.
class FolderHold {
 public:
  explicit FolderHold(const QString& folder)
      : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~FolderHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

std::function<void(int)>& afterMove() {
  static std::function<void(int)> hook;
  return hook;
}

// One file's move while the uninstall is carried out, so that it can be taken back.
struct Move {
  QString from, to;
};
bool renamePath(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
}  // namespace

void AddonUninstall::setAfterMove(std::function<void(int)> hook) { afterMove() = std::move(hook); }

QString AddonUninstall::words(Action action) {
  switch (action) {
    case Action::Remove:
      return QStringLiteral("remove");
    case Action::PutBack:
      return QStringLiteral("put back");
    case Action::KeepChanged:
      return QStringLiteral("keep (changed since)");
    case Action::KeepWrittenLater:
      return QStringLiteral("keep (written later by another add-on)");
    case Action::AlreadyGone:
      return QStringLiteral("already gone");
    case Action::TakeLinesOut:
      return QStringLiteral("take lines out of");
  }
  return {};
}

AddonUninstall::Plan AddonUninstall::plan(const QString& gameFolder, const QString& nameOrId) {
  Plan plan;
  plan.folder = gameFolder;
  if (!QFileInfo(gameFolder).isDir()) {
    plan.unusable = gameFolder + QStringLiteral(" is not there (not mounted, or gone): left for later");
    return plan;
  }
  // Opened as a run opens it: an install a kill cut short after its files were named is listed.
  const FolderLedger opened(gameFolder, FolderLedger::ReadOnly{});
  const AddonLedger* ledger = opened.usable() ? &opened.ledger() : nullptr;
  const QString why = opened.why();
  if (!ledger) {
    plan.unusable = why;
    return plan;
  }
  const AddonLedger::Addon* addon = ledger->find(nameOrId);
  if (!addon) return plan;
  plan.listed = true;
  plan.id = addon->id;
  plan.name = addon->name;
  for (const AddonLedger::File& file : addon->files)
    plan.steps.push_back(stepFor(*ledger, *addon, file, gameFolder));
  NeedsAfter needs = needsAfter(plan, *ledger, gameFolder);
  plan.refusals = std::move(needs.refusals);
  plan.unneeded = std::move(needs.hints);
  planIniLines(plan, *addon, needs.gone, gameFolder);
  return plan;
}

namespace {
// One uninstall carried out in one folder, held by the caller: the versions put back are staged,
// the journal and the ledger's next version written, then the files moved; on any failure every
// move is taken back and the folder is as it was.
class Carrying {
 public:
  using Action = AddonUninstall::Action;
  Carrying(const QString& gameFolder, const AddonUninstall::Plan& plan, FolderLedger& ledger,
           const QString& runName)
      : gameFolder_(gameFolder), plan_(plan), ledger_(ledger), journal_(gameFolder, runName) {
    journal_.setLedger(&ledger_);
  }

  AddonUninstall::Done run() {
    try {
      record(stagePutBacks());
      moveFiles();
      FileOperations::syncFileSystem(gameFolder_);
      ledger_.commit();
    } catch (const NumberedError& error) {
      rollBack();
      AddonUninstall::Done failed;
      failed.failed = error.description() + QStringLiteral(": nothing was uninstalled");
      return failed;
    }
    for (const AddonUninstall::Step& step : plan_.steps)
      if (step.action == Action::KeepChanged || step.action == Action::KeepWrittenLater) ++done_.kept;
    return done_;
  }

 private:
  static bool moves(const AddonUninstall::Step& step) {
    return step.action == Action::Remove || step.action == Action::PutBack ||
           step.action == Action::TakeLinesOut;
  }

  // The versions put back are copied first (the backup keeps them for an undo of the add-on's
  // install), and put on the disk before any name changes. Returns the journal's steps.
  std::vector<BackupJournal::Step> stagePutBacks() {
    std::vector<BackupJournal::Step> steps;
    for (const AddonUninstall::Step& step : plan_.steps) {
      if (!moves(step)) continue;
      std::optional<FileIdentity> left;
      if (step.action == Action::PutBack) {
        const QString from = backupsOf(gameFolder_) + QLatin1Char('/') + step.kept;
        const QString folder = QFileInfo(gameFolder_ + QLatin1Char('/') + step.path).path();
        const QString name = PrivateNames::next(PrivateNames::kStaged);
        if (!QFileInfo(from).exists() && !QFileInfo(from).isSymLink())
          throw NumberedError(ErrorNumber::PathFileAccess, from + QStringLiteral(" is no longer kept: ") +
                                                               step.path +
                                                               QStringLiteral(" cannot be put back"));
        // Reached from the game folder without following a link: only what the backup itself holds.
        FileOperations::copyBelowInto(gameFolder_, QDir(gameFolder_).relativeFilePath(from), folder, name);
        staged_ << folder + QLatin1Char('/') + name;
        copies_.insert(step.path, staged_.last());
        left = FileIdentity::of(staged_.last());
      } else if (step.action == Action::TakeLinesOut) {
        // The ini without the add-on's lines, to take its name; the backup keeps it as it was.
        staged_ << ServerIniWrite::stageBeside(gameFolder_ + QLatin1Char('/') + step.path,
                                               plan_.iniBytes.value(step.path));
        copies_.insert(step.path, staged_.last());
        left = FileIdentity::of(staged_.last());
      }
      steps.push_back({step.path, BackupJournal::Change::Replaced, left});
    }
    if (!staged_.isEmpty()) FileOperations::syncFileSystem(gameFolder_);
    return steps;
  }

  // The journal, before anything moves, and the ledger's version without the add-on.
  void record(std::vector<BackupJournal::Step> steps) {
    journal_.record(steps);
    // A run even when every file is kept: the list changes, and --undo must take back this uninstall,
    // not the run before it.
    journal_.keepRunNow();
    done_.run = journal_.runName();
    const QByteArray id = plan_.id;
    if (!ledger_.stage([&id](AddonLedger& next) { next.forget(id); }, FolderLedger::Change::Uninstall,
                       journal_.runName()))
      throw NumberedError(ErrorNumber::PathFileAccess, ledger_.why());
  }

  void move(const QString& from, const QString& to) {
    if (!renamePath(from, to)) throw errorFromErrno(errno, from, false);
    moved_.push_back({from, to});
    if (afterMove()) afterMove()(static_cast<int>(moved_.size()));
  }

  // Each file goes into the backup; a version put back takes its name.
  void moveFiles() {
    for (const AddonUninstall::Step& step : plan_.steps) {
      if (!moves(step)) continue;
      const QString path = gameFolder_ + QLatin1Char('/') + step.path;
      move(path, journal_.backupPathOf(step.path));
      if (step.action == Action::PutBack || step.action == Action::TakeLinesOut) {
        move(copies_.value(step.path), path);
        staged_.removeOne(copies_.value(step.path));
        if (step.action == Action::PutBack) ++done_.putBack;
      } else {
        ++done_.removed;
      }
    }
  }

  // Back to how the folder was; the uninstall's backup holds nothing of the folder's then.
  void rollBack() {
    for (auto moved = moved_.rbegin(); moved != moved_.rend(); ++moved) renamePath(moved->to, moved->from);
    for (const QString& copy : staged_) QFile::remove(copy);
    ledger_.drop();
    if (!journal_.runName().isEmpty() && !done_.run.isEmpty())
      QDir(backupsOf(gameFolder_) + QLatin1Char('/') + done_.run).removeRecursively();
  }

  const QString& gameFolder_;
  const AddonUninstall::Plan& plan_;
  FolderLedger& ledger_;
  BackupJournal journal_;
  AddonUninstall::Done done_;
  std::vector<Move> moved_;
  QStringList staged_;              // copies of the versions put back, under hidden names
  QHash<QString, QString> copies_;  // path -> its staged copy
};
}  // namespace

AddonUninstall::Done AddonUninstall::carryOut(const QString& gameFolder, const QString& nameOrId, bool force,
                                              const QString& runName, Plan* planned) {
  Done done;
  // What a killed operation left is settled first: the folder is then as it was before it.
  FolderSettle::settle(gameFolder);
  const FolderHold hold(gameFolder);
  if (!hold.held()) {
    done.failed = QStringLiteral("a Vorlund run is installing into ") + gameFolder +
                  QStringLiteral(": nothing was uninstalled (try again once it has ended)");
    return done;
  }
  const Plan plan = AddonUninstall::plan(gameFolder, nameOrId);
  if (planned) *planned = plan;
  if (!plan.unusable.isEmpty() || !plan.listed) {
    done.failed = plan.unusable;
    return done;
  }
  if (!plan.refusals.isEmpty() && !force) {
    done.failed = plan.refusals.join(QLatin1Char('\n'));
    return done;
  }
  FolderLedger ledger(gameFolder);
  if (!ledger.usable()) {
    done.failed = ledger.why();
    return done;
  }
  return Carrying(gameFolder, plan, ledger, runName).run();
}
