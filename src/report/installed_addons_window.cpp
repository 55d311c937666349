#include "report/installed_addons_window.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLatin1Char>
#include <QTreeWidgetItem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ops/adopt_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "platform/twips.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"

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

void InstalledAddonsWindow::showFor(const GameFolders& folders) {
  folders_ = folders;
  show();
  raise();
  Refresh();
}

void InstalledAddonsWindow::Refresh() {
  if (BackgroundWork::busy()) return;
  const QStringList folders = folders_.folders;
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
  const QString name = chosen->text(0);
  // The operation plans now, and is carried out as planned once the caution box is answered.
  auto operation =
      std::make_shared<UninstallOperation>(folders_, chosen->data(0, Qt::UserRole).toString(), false);
  BackgroundWork::run(QStringLiteral("Planning the uninstall of ") + name,
                      [&](const BackgroundWork::Progress& progress) { operation->plan(progress); });
  if (operation->refused()) {
    // What a package still needs is not taken away from the window (vorlund-install --force can).
    say(QStringList{name + QStringLiteral(" was not uninstalled:")} + operation->refusals());
    return;
  }
  const OperationOutcome planned = operation->description();
  if (operation->name().isEmpty()) {
    say(planned.problems);
    return;
  }
  form8& caution = win<form8>();
  caution.ask(
      QStringLiteral("CAUTION Files Will Be Removed"), QStringLiteral("Caution Uninstall"),
      QStringList{QStringLiteral("Uninstalls ") + name + QStringLiteral(" from")} + operation->summary(),
      [this, operation, name] { carryOut(*operation, QStringLiteral("Uninstalling ") + name); });
  caution.centreOverMainWindow();
  caution.show();
}

// Carries out a planned operation off the window thread, says how it ended, then reads again.
void InstalledAddonsWindow::carryOut(Operation& operation, const QString& status) {
  OperationOutcome outcome;
  BackgroundWork::run(
      status, [&](const BackgroundWork::Progress& progress) { outcome = operation.carryOut(progress); });
  say(outcome.problems + outcome.lines);
  Refresh();
}

void InstalledAddonsWindow::AdoptClick() {
  if (BackgroundWork::busy()) return;
  emit adoptRequested();
}

void InstalledAddonsWindow::adopt(const QString& archive) {
  if (BackgroundWork::busy()) return;
  if (archive.isEmpty()) {
    say({QStringLiteral("Choose the archive to adopt in the main window's list first")});
    return;
  }
  modPlaySound::PlayClick();
  AdoptOperation operation({folders_.folders, {}}, archive);
  carryOut(operation, QStringLiteral("Adopting ") + QFileInfo(archive).fileName());
}

void InstalledAddonsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}
