/*
 * Lists the installed add-ons in a sortable, filterable tree, shows the chosen add-on's files in a
 * second tree, and reports outcomes in a message list. Refresh reads the listing and every
 * add-on's files together off the window thread and keeps the files in files_. showListing then
 * fills the add-on tree, reapplies the filter and refills the file tree from the kept files, so
 * choosing an add-on reads nothing from disk. Uninstall and adopt each build an operation that
 * carryOut runs in the background; carryOut then reports its problems and lines and refreshes.
 * Every action returns early while background work is busy.
 */
#include "report/installed_addons_window.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLatin1Char>
#include <QLocale>
#include <QTreeWidgetItem>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ops/adopt_operation.h"
#include "engine/ops/uninstall_operation.h"
#include "platform/roomy_rows.h"
#include "platform/twips.h"
#include "platform/window_placement.h"
#include "platform/window_registry.h"
#include "report/background_work.h"
#include "session/sound_cues.h"
#include "settings/caution_window.h"

namespace {

// Columns sort by what they show: numbers as numbers (their value kept in the sort role), dates and
// names as text.
constexpr int kSortRole = Qt::UserRole + 1;
// Compares by the sort role when both rows hold one, else by case-insensitive text: sizes of 9 and
// 10 bytes sort 9 first, where the texts "9" and "10" would sort "10" first.
class SortedItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    // An item not yet in a tree compares on column 0.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QVariant mine = data(column, kSortRole), theirs = other.data(column, kSortRole);
    // If only one of the two rows holds a number, both fall back to text.
    if (mine.isValid() && theirs.isValid()) return mine.toULongLong() < theirs.toULongLong();
    return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
  }
};

// Only the shown text uses the system locale's units; setNumber keeps the exact byte count for
// sorting.
QString shownSize(uint64_t bytes) { return QLocale::system().formattedDataSize(static_cast<qint64>(bytes)); }

// The raw value goes under kSortRole, where SortedItem looks for it; the shown text is only for
// reading.
void setNumber(QTreeWidgetItem* item, int column, uint64_t value, const QString& shown) {
  item->setText(column, shown);
  item->setData(column, kSortRole, QVariant::fromValue<qulonglong>(value));
  item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

InstalledAddonsWindow::InstalledAddonsWindow() {
  setWindowTitle(QStringLiteral("Installed Add-ons"));
  useLayoutFont(this);
  filterBox = new QLineEdit(this);
  filterBox->setPlaceholderText(QStringLiteral("Filter by name or folder"));
  filterBox->setClearButtonEnabled(true);
  placeTwips(filterBox, 120, 120, 9000, 330);
  List1 = new QTreeWidget(this);
  List1->setHeaderLabels({QStringLiteral("Add-on"), QStringLiteral("Installed"), QStringLiteral("Files"),
                          QStringLiteral("Size"), QStringLiteral("In"), QStringLiteral("Needed by")});
  List1->setRootIsDecorated(false);
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  List1->setSortingEnabled(true);
  List1->sortByColumn(0, Qt::AscendingOrder);
  placeTwips(List1, 120, 540, 9000, 2900);
  List3 = new QTreeWidget(this);
  List3->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("How"),
                          QStringLiteral("Replaced the version of"), QStringLiteral("Written since by"),
                          QStringLiteral("Folder")});
  List3->setRootIsDecorated(false);
  List3->setSortingEnabled(true);
  List3->sortByColumn(0, Qt::AscendingOrder);
  placeTwips(List3, 120, 3540, 9000, 2200);
  List2 = new QListWidget(this);
  placeTwips(List2, 120, 5840, 9000, 900);
  // The element type is spelled out because List2 is a QListWidget and the others are
  // QTreeWidgets, so a plain braced list could not deduce one type.
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{List1, List2, List3})
    giveRowsRoom(view);
  // Headers read whole before anything is listed.
  for (QTreeWidget* tree : {List1, List3})
    for (int column = 0; column < tree->columnCount(); ++column) tree->resizeColumnToContents(column);
  Command1 = twipsButton(this, "Uninstall", 120, 6860, 2100, 450);
  Command2 = twipsButton(this, "Adopt Selected Archive", 2420, 6860, 2500, 450);
  Command3 = twipsButton(this, "Refresh", 5120, 6860, 1800, 450);
  Command4 = twipsButton(this, "Close", 7320, 6860, 1800, 450);
  Command2->setToolTip(QStringLiteral(
      "Lists the archive chosen in the main window as installed where its files are, so that it can be "
      "uninstalled"));
  sizeTwips(this, 9240, 7430);
  // All parts are placed by fixed twips positions, so the window must not be resized.
  setFixedSize(size());
  connect(filterBox, &QLineEdit::textChanged, this, &InstalledAddonsWindow::applyFilter);
  // This is what fills the file tree when the user picks an add-on; showListing also calls it
  // directly after clearing.
  connect(List1, &QTreeWidget::currentItemChanged, this, &InstalledAddonsWindow::showFilesOfChosen);
  connect(Command1, &QPushButton::clicked, this, &InstalledAddonsWindow::UninstallClick);
  connect(Command2, &QPushButton::clicked, this, &InstalledAddonsWindow::AdoptClick);
  connect(Command3, &QPushButton::clicked, this, &InstalledAddonsWindow::Refresh);
  // Close only hides, and the window keeps its folders until showFor hands it new ones.
  connect(Command4, &QPushButton::clicked, this, &QWidget::hide);
}

// folders_ must be stored before Refresh, which reads them.
void InstalledAddonsWindow::showFor(const GameFolders& folders, const QWidget* opener) {
  folders_ = folders;
  if (opener && opener->isVisible()) WindowPlacement::centreOver(*this, *opener);
  show();
  raise();
  Refresh();
}

void InstalledAddonsWindow::Refresh() {
  // While other work runs, the lists stay as they were rather than starting a second read.
  if (BackgroundWork::busy()) return;
  const QStringList folders = folders_.folders;
  AddonListing listing;
  AddonFiles::Listing files;
  // The locals are captured by reference and used right after run returns, so run must have
  // finished the work by then.
  BackgroundWork::run(QStringLiteral("Reading the installed add-ons"), [&](const BackgroundWork::Progress&) {
    listing = AddonListing::read(folders);
    files = AddonFiles::allFiles(folders);
  });
  // files_ is set before showListing because showListing ends by calling showFilesOfChosen, which
  // reads it.
  files_ = files;
  showListing(listing);
  say(listing.problems);
}

void InstalledAddonsWindow::showListing(const AddonListing& listing) {
  listing_ = listing;
  // Sorting is off while rows go in; turning it back on sorts them all once by the current column.
  List1->setSortingEnabled(false);
  List1->clear();
  for (const AddonListing::Entry& entry : listing_.entries) {
    auto* item = new SortedItem(List1, QStringList{entry.name, AddonListing::shownDate(entry.installed)});
    setNumber(item, 2, static_cast<uint64_t>(entry.files), QString::number(entry.files));
    setNumber(item, 3, entry.bytes, shownSize(entry.bytes));
    item->setText(4, entry.folders.join(QStringLiteral(", ")));
    item->setText(5, entry.neededBy.join(QStringLiteral(", ")));
    // The id sits under Qt::UserRole on column 0, apart from kSortRole; showFilesOfChosen and
    // UninstallClick read it back from there.
    item->setData(0, Qt::UserRole, QString::fromLatin1(entry.id));
  }
  List1->setSortingEnabled(true);
  // Columns 0 to 4 are fitted; "Needed by" keeps its width.
  for (int column = 0; column < 5; ++column) List1->resizeColumnToContents(column);
  applyFilter();
  showFilesOfChosen();
  // Uninstall depends only on there being entries; UninstallClick itself checks that one is
  // chosen.
  Command1->setEnabled(!listing_.entries.empty());
}

void InstalledAddonsWindow::applyFilter() {
  const QString wanted = filterBox->text().trimmed();
  for (int i = 0; i < List1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = List1->topLevelItem(i);
    // A case-insensitive substring of the name or the folders column: "maps" keeps an add-on whose
    // folders read "/games/Maps".
    const bool shown = wanted.isEmpty() || item->text(0).contains(wanted, Qt::CaseInsensitive) ||
                       item->text(4).contains(wanted, Qt::CaseInsensitive);
    item->setHidden(!shown);
    // Unsetting the current item fires currentItemChanged, which empties the file tree, so a
    // hidden add-on cannot stay chosen for Uninstall.
    if (!shown && item == List1->currentItem()) List1->setCurrentItem(nullptr);
  }
}

void InstalledAddonsWindow::showFilesOfChosen() {
  List3->setSortingEnabled(false);
  List3->clear();
  const QTreeWidgetItem* chosen = List1->currentItem();
  const QByteArray id = chosen ? chosen->data(0, Qt::UserRole).toString().toLatin1() : QByteArray();
  // Every add-on row with the chosen id contributes its files.
  for (const AddonFiles::AddonRows& addon : files_.addons) {
    if (addon.id != id) continue;
    for (const AddonFiles::FileRow& file : addon.files) {
      auto* item = new SortedItem(List3, QStringList{file.path});
      setNumber(item, 1, file.size, shownSize(file.size));
      item->setText(2, file.replaced ? QStringLiteral("replaced") : QStringLiteral("added"));
      item->setText(3, file.replacedWhat);
      item->setText(4, file.replacedBy);
      item->setText(5, file.folder);
    }
  }
  List3->setSortingEnabled(true);
  for (int column = 0; column < 5; ++column) List3->resizeColumnToContents(column);
}

// Lines are appended after earlier ones, so the list keeps a running record across actions.
void InstalledAddonsWindow::say(const QStringList& lines) {
  for (const QString& line : lines) List2->addItem(line);
  List2->scrollToBottom();
}

void InstalledAddonsWindow::UninstallClick() {
  const QTreeWidgetItem* chosen = List1->currentItem();
  // Nothing happens with no add-on chosen or while other work runs.
  if (!chosen || BackgroundWork::busy()) return;
  modPlaySound::PlayClick();
  const QString name = chosen->text(0);
  // The operation plans now, and is carried out as planned once the caution box is answered.
  auto operation =
      std::make_shared<UninstallOperation>(folders_, chosen->data(0, Qt::UserRole).toString(), false);
  // The operation is shared so that the caution box's callback keeps it alive after this method
  // returns.
  BackgroundWork::run(QStringLiteral("Planning the uninstall of ") + name,
                      [&](const BackgroundWork::Progress& progress) { operation->plan(progress); });
  // A refused plan is reported and ends here; no caution box is shown.
  if (operation->refused()) {
    // What a package still needs is not taken away from the window (vorlund-install --force can).
    say(QStringList{name + QStringLiteral(" was not uninstalled:")} + operation->refusals());
    return;
  }
  const OperationOutcome planned = operation->description();
  // A plan that names nothing reports only its problems and asks nothing.
  if (operation->name().isEmpty()) {
    say(planned.problems);
    return;
  }
  form8& caution = win<form8>();
  // Nothing is removed until the box is answered; the callback then runs the stored plan.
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
  // Problems come before the ordinary lines.
  say(outcome.problems + outcome.lines);
  // Re-reading makes the lists show what the operation changed.
  Refresh();
}

void InstalledAddonsWindow::AdoptClick() {
  if (BackgroundWork::busy()) return;
  // The window does not know the archive; whoever is connected to adoptRequested answers through
  // adopt().
  emit adoptRequested();
}

void InstalledAddonsWindow::adopt(const QString& archive) {
  if (BackgroundWork::busy()) return;
  // An empty archive means nothing was chosen in the main window.
  if (archive.isEmpty()) {
    say({QStringLiteral("Choose the archive to adopt in the main window's list first")});
    return;
  }
  modPlaySound::PlayClick();
  // Built from the folder list alone; the other two fields of the folders are left empty.
  AdoptOperation operation({folders_.folders, {}, {}}, archive);
  // The status shows only the archive's file name, not its path.
  carryOut(operation, QStringLiteral("Adopting ") + QFileInfo(archive).fileName());
}

void InstalledAddonsWindow::keyPressEvent(QKeyEvent* event) {
  // Escape hides the window like Close; other keys go to QWidget.
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}
