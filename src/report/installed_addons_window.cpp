#include "report/installed_addons_window.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLatin1Char>
#include <QTreeWidgetItem>
#include <utility>
#include <vector>

#include "engine/install/addon_adopt.h"
#include "engine/install/addon_uninstall.h"
#include "engine/install/backup_journal.h"
#include "main_window/main_window.h"
#include "platform/twips.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "session/session_settings.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"
#include "settings/folder_window.h"
#include "settings/setup_window.h"

namespace {
QString runName() { return BackupJournal::newRunName(); }
}  // namespace

InstalledAddonsWindow::InstalledAddonsWindow() {
  setWindowTitle(QStringLiteral("Installed Add-ons"));
  useLayoutFont(this);
  List1 = new QTreeWidget(this);
  List1->setHeaderLabels({QStringLiteral("Add-on"), QStringLiteral("Installed"), QStringLiteral("Files"),
                          QStringLiteral("In"), QStringLiteral("Needed by")});
  List1->setRootIsDecorated(false);
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  placeTwips(List1, 120, 120, 9000, 3600);
  List2 = new QListWidget(this);
  placeTwips(List2, 120, 3840, 9000, 1200);
  Command1 = twipsButton(this, "Uninstall", 120, 5160, 2100, 450);
  Command2 = twipsButton(this, "Adopt Selected Archive", 2420, 5160, 2500, 450);
  Command3 = twipsButton(this, "Refresh", 5120, 5160, 1800, 450);
  Command4 = twipsButton(this, "Close", 7320, 5160, 1800, 450);
  Command2->setToolTip(QStringLiteral(
      "Lists the archive chosen in the main window as installed where its files are, so that it can be "
      "uninstalled"));
  sizeTwips(this, 9240, 5730);
  setFixedSize(size());
  connect(Command1, &QPushButton::clicked, this, &InstalledAddonsWindow::UninstallClick);
  connect(Command2, &QPushButton::clicked, this, &InstalledAddonsWindow::AdoptClick);
  connect(Command3, &QPushButton::clicked, this, &InstalledAddonsWindow::Refresh);
  connect(Command4, &QPushButton::clicked, this, &QWidget::hide);
}

QStringList InstalledAddonsWindow::gameFolders() {
  QStringList folders;
  const QString local = win<Form5>().Label3->text();
  if (!local.isEmpty()) folders << local;
  if (isLoaded<Form4>()) {
    const QListWidget* list = win<Form4>().List1;
    for (int i = 0; i < list->count(); ++i) folders << list->item(i)->text();
  } else {
    folders += SessionSettings::readNetworkFolders();
  }
  return folders;
}

void InstalledAddonsWindow::Refresh() {
  if (BackgroundWork::busy()) return;
  const QStringList folders = gameFolders();
  AddonListing listing;
  BackgroundWork::run(QStringLiteral("Reading the installed add-ons"),
                      [&](const BackgroundWork::Progress&) { listing = AddonListing::read(folders); });
  showListing(listing);
  say(listing.problems);
}

void InstalledAddonsWindow::showListing(const AddonListing& listing) {
  listing_ = listing;
  List1->clear();
  for (const AddonListing::Entry& entry : listing_.entries) {
    auto* item = new QTreeWidgetItem(
        List1, {entry.name, AddonListing::shownDate(entry.installed), QString::number(entry.files),
                entry.folders.join(QStringLiteral(", ")), entry.neededBy.join(QStringLiteral(", "))});
    item->setData(0, Qt::UserRole, QString::fromLatin1(entry.id));
  }
  for (int column = 0; column < 4; ++column) List1->resizeColumnToContents(column);
  Command1->setEnabled(!listing_.entries.empty());
}

void InstalledAddonsWindow::say(const QStringList& lines) {
  for (const QString& line : lines) List2->addItem(line);
  List2->scrollToBottom();
}

void InstalledAddonsWindow::UninstallClick() {
  const QTreeWidgetItem* chosen = List1->currentItem();
  if (!chosen || BackgroundWork::busy()) return;
  modPlaySound::PlayClick();
  const QString id = chosen->data(0, Qt::UserRole).toString();
  const QString name = chosen->text(0);
  const QStringList folders = gameFolders();
  std::vector<AddonUninstall::Plan> plans;
  BackgroundWork::run(QStringLiteral("Planning the uninstall of ") + name,
                      [&](const BackgroundWork::Progress& progress) {
                        int done = 0;
                        for (const QString& folder : folders) {
                          plans.push_back(AddonUninstall::plan(folder, id));
                          progress(++done, static_cast<int>(folders.size()));
                        }
                      });
  QStringList lines, refusals;
  for (const AddonUninstall::Plan& plan : plans) {
    if (!plan.unusable.isEmpty()) lines << plan.unusable;
    if (!plan.listed) continue;
    int removed = 0, putBack = 0, kept = 0;
    for (const AddonUninstall::Step& step : plan.steps) {
      removed += step.action == AddonUninstall::Action::Remove ? 1 : 0;
      putBack += step.action == AddonUninstall::Action::PutBack ? 1 : 0;
      kept += step.action == AddonUninstall::Action::KeepChanged ||
              step.action == AddonUninstall::Action::KeepWrittenLater;
    }
    lines << QStringLiteral("%1: %2 removed, %3 put back, %4 kept")
                 .arg(plan.folder)
                 .arg(removed)
                 .arg(putBack)
                 .arg(kept);
    for (const QString& refusal : plan.refusals) refusals << plan.folder + QStringLiteral(": ") + refusal;
  }
  if (!refusals.isEmpty()) {
    // What a package still needs is not taken away from the window (vorlund-install --force can).
    say(QStringList{name + QStringLiteral(" was not uninstalled:")} + refusals);
    return;
  }
  form8& caution = win<form8>();
  caution.ask(QStringLiteral("CAUTION Files Will Be Removed"), QStringLiteral("Caution Uninstall"),
              QStringList{QStringLiteral("Uninstalls ") + name + QStringLiteral(" from")} + lines,
              [this, id, name] { uninstall(id, name); });
  caution.centreOverMainWindow();
  caution.show();
}

// Takes the add-on out of every folder that lists it, each whole or not at all; then reads again.
void InstalledAddonsWindow::uninstall(const QString& id, const QString& name) {
  const QStringList folders = gameFolders();
  QStringList results;
  const QString run = runName();
  BackgroundWork::run(QStringLiteral("Uninstalling ") + name, [&](const BackgroundWork::Progress& progress) {
    int done = 0;
    for (const QString& folder : folders) {
      AddonUninstall::Plan plan;
      const AddonUninstall::Done result = AddonUninstall::carryOut(folder, id, false, run, &plan);
      if (plan.listed && result.failed.isEmpty()) {
        results << QStringLiteral("%1: uninstalled %2: %3 removed, %4 put back, %5 kept")
                       .arg(folder, name)
                       .arg(result.removed)
                       .arg(result.putBack)
                       .arg(result.kept);
        for (const QString& hint : plan.unneeded) results << folder + QStringLiteral(": ") + hint;
      } else if (!result.failed.isEmpty())
        results << folder + QStringLiteral(": not uninstalled: ") + result.failed;
      progress(++done, static_cast<int>(folders.size()));
    }
  });
  say(results);
  Refresh();
}

void InstalledAddonsWindow::AdoptClick() {
  if (BackgroundWork::busy()) return;
  const QString archive = win<Form1>().chosenArchive();
  if (archive.isEmpty()) {
    say({QStringLiteral("Choose the archive to adopt in the main window's list first")});
    return;
  }
  modPlaySound::PlayClick();
  const QStringList folders = gameFolders();
  QStringList results;
  const QString run = runName();
  BackgroundWork::run(QStringLiteral("Adopting ") + QFileInfo(archive).fileName(),
                      [&](const BackgroundWork::Progress& progress) {
                        int done = 0;
                        for (const QString& folder : folders) {
                          const AddonAdopt::Result result = AddonAdopt::adopt(archive, folder, run);
                          for (const QString& missing : result.missing)
                            results << folder + QStringLiteral(": ") + missing;
                          results << (result.failed.isEmpty()
                                          ? QStringLiteral("%1: adopted %2: %3 file(s)")
                                                .arg(folder, QFileInfo(archive).fileName())
                                                .arg(result.adopted.size())
                                          : folder + QStringLiteral(": not adopted: ") + result.failed);
                          progress(++done, static_cast<int>(folders.size()));
                        }
                      });
  say(results);
  Refresh();
}

void InstalledAddonsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}
