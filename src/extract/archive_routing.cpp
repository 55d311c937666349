#include "extract/archive_routing.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <cstdint>

#include "app/main_window.h"
#include "app/session_state.h"
#include "app/splash_window.h"
#include "engine/numbered_error.h"
#include "extract/archive_step.h"
#include "extract/run_ledger.h"
#include "platform/desktop_services.h"
#include "platform/window_registry.h"
#include "report/document_opener.h"
#include "report/history_log.h"
#include "report/readme_viewer.h"
#include "report/sound_cues.h"
#include "report/statistics_window.h"
#include "settings/setup_window.h"

using DeclareGlobalVariableMod::Raise;
using DeclareGlobalVariableMod::SessionStateRecord;
using DeclareGlobalVariableMod::True;

namespace UnzipModule {
namespace {

enum class RouteKind { Nested, Typed, Readme, Umod };

// One row of the routing table: an entry whose lower-cased name ends in `ending` goes to
// `folder` below the destination.
struct Route {
  RouteKind kind;
  const char* ending;
  const char* folder;
  const char* mask;
  QLineEdit* Form1::*box;
  int16_t SessionStateRecord::*counter;
  bool raisesFilesUnzipped;
};

const Route kRoutes[] = {
    {RouteKind::Nested, "zip", "/Temp", "*.zip", nullptr, nullptr, false},
    {RouteKind::Typed, "unr", "/Maps", "*.unr", &Form1::Text6, &SessionStateRecord::MapsCount, false},
    {RouteKind::Typed, "utx", "/Textures", "*.utx", &Form1::Text7, &SessionStateRecord::TexturesCount, true},
    {RouteKind::Typed, "umx", "/Music", "*.umx", &Form1::Text8, &SessionStateRecord::MusicCount, true},
    {RouteKind::Typed, "uax", "/Sounds", "*.uax", &Form1::Text9, &SessionStateRecord::SoundsCount, true},
    {RouteKind::Typed, "u", "/System", "*.u", &Form1::Text10, &SessionStateRecord::SystemCount, true},
    {RouteKind::Typed, "int", "/System", "*.int", &Form1::Text12, &SessionStateRecord::VoiceCount, true},
    {RouteKind::Readme, "txt", nullptr, nullptr, nullptr, nullptr, false},
    {RouteKind::Umod, "umod", "/umod", "*.umod", &Form1::Text11, &SessionStateRecord::UmodCount, true},
};

const Route* routeFor(const QString& lowerName) {
  for (const Route& route : kRoutes)
    if (lowerName.endsWith(QLatin1String(route.ending))) return &route;
  return nullptr;
}

// How deep the archive being routed lies inside the source archive (0: the source archive).
int& nestingDepth() {
  static int depth = 0;
  return depth;
}

void addStatisticsLine(const QString& line) { win<Form3>().addLine(line); }

// Points the component at the row's folder and returns the folder as the component reports it.
QString prepareExtract(UnzipComponent& unzip, const Route& route) {
  unzip.setArchivePath(SessionState.CurrentArchive);
  unzip.setExtractFolder(SessionState.DestinationFolder + QString::fromUtf8(route.folder));
  return unzip.ExtractFolder();
}

void raiseCounters(const Route& route) {
  if (route.counter) Raise(SessionState.*route.counter);
  if (route.raisesFilesUnzipped) Raise(SessionState.FilesUnzipped);
}

// Routes one entry by its table row. `stored` is the entry's path as stored in the archive;
// `name` is the same, lower-cased, as the boxes and lines show it.
void routeEntry(const Route& route, const QString& stored, const QString& name, QStringList& innerArchives) {
  UnzipComponent& unzip = win<Form6>().unzip1;
  Form1& main = win<Form1>();
  switch (route.kind) {
    case RouteKind::Nested: {
      prepareExtract(unzip, route);
      addStatisticsLine(QStringLiteral("unzipped ") + name + SessionState.DestinationFolder +
                        QStringLiteral("/Temp"));
      unzip.ClearMasks();
      unzip.AddMask(QString::fromUtf8(route.mask));
      unzip.Extract();
      SessionState.NestedFound = True;
      const QString inner = UnzipComponent::bareName(stored);
      if (!inner.isEmpty() && !innerArchives.contains(inner)) innerArchives.append(inner);
      return;
    }
    case RouteKind::Typed: {
      // The box shows the name, then the name and its folder; nothing repaints in between, so
      // the final text is set once (each set lays the text out again).
      QLineEdit* box = main.*route.box;
      const QString folder = prepareExtract(unzip, route);
      box->setText(name + QStringLiteral(" ----> ") + folder);
      addStatisticsLine(box->text());
      unzip.ClearMasks();
      unzip.AddMask(QString::fromUtf8(route.mask));
      raiseCounters(route);
      unzip.Extract();
      main.repaintNow();
      return;
    }
    case RouteKind::Readme:
      // The viewer opens the file the component wrote: the entry's bare name as stored.
      ShowReadme(UnzipComponent::bareName(stored));
      return;
    case RouteKind::Umod: {
      QLineEdit* box = main.*route.box;
      const QString folder = prepareExtract(unzip, route);
      SessionState.UmodFolder = SessionState.DestinationFolder + QStringLiteral("/umod/");
      addStatisticsLine(name + QStringLiteral("Installed"));
      box->setText(name + QStringLiteral(" ----> ") + folder);
      unzip.ClearMasks();
      unzip.AddMask(QString::fromUtf8(route.mask));
      // The file that Extract writes: the umod folder and the entry's bare name as stored.
      SessionState.UmodFile = SessionState.UmodFolder + UnzipComponent::bareName(stored);
      raiseCounters(route);
      unzip.Extract();
      if (SessionState.InstallUmods == True)
        RunFileModule::RunFile(SessionState.UmodFile, SessionState.UmodFolder, 1);
      return;
    }
  }
}

// Lists the archive and routes every entry; returns the zip archives it put into Temp.
QStringList routeEntries() {
  UnzipComponent& unzip = win<Form6>().unzip1;
  unzip.setArchivePath(SessionState.CurrentArchive);
  unzip.ReadDirectory();
  unzip.setBooleanOption(false);
  const int count = unzip.EntryCount();
  if (count == 0)
    throw NumberedError(ErrorNumber::InvalidFileFormat,
                        QStringLiteral("damaged archive (it holds no entries)"));
  QStringList innerArchives;
  for (int32_t i = 0; i < count; ++i) {
    const QString description = unzip.EntryDescription(i);
    const qsizetype bar = description.indexOf(QLatin1Char('|'));
    if (bar < 0)
      throw NumberedError(ErrorNumber::InvalidFileFormat,
                          QStringLiteral("damaged archive (entry without a name)"));
    const QString stored = description.left(bar);
    const QString name = stored.toLower();
    if (const Route* route = routeFor(name)) routeEntry(*route, stored, name, innerArchives);
  }
  return innerArchives;
}

// Tells the user why the archive was abandoned, in a box and in the statistics list.
void reportFailure(const QString& archive, const NumberedError& error) {
  desktop().messageBox(unexpectedErrorText(error.number()), QStringLiteral("Vorlund"),
                       DesktopServices::Icon::None, false);
  addStatisticsLine(QFileInfo(archive).fileName() + QStringLiteral(" could not be installed: ") +
                    error.description());
}

// Removes the archives this archive put into Temp: they are our own copies.
void removeInnerArchives(const QStringList& innerArchives) {
  for (const QString& inner : innerArchives)
    QFile::remove(SessionState.DestinationFolder + QStringLiteral("/Temp/") + inner);
}

}  // namespace

bool isZipName(const QString& name) {
  return name.right(3).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

bool ExtractArchive() {
  Form1& main = win<Form1>();
  for (QLineEdit* box : main.typeBoxes()) box->clear();
  if (SessionState.CurrentArchive.isEmpty()) return true;
  if (SessionState.DestinationFolder.isEmpty()) {
    win<Form5>().Label3->clear();
    showMessage(QStringLiteral("Destination Path not found use Setup to Select folder "));
    RunLedger::markFailed(SessionState.CurrentArchive);
    return false;
  }
  if (!isZipName(SessionState.CurrentArchive)) return true;

  const QString archive = SessionState.CurrentArchive;
  UnzipComponent& unzip = win<Form6>().unzip1;
  QStringList innerArchives;
  bool whole = true;
  try {
    innerArchives = routeEntries();
    UpdateStatistics();
    unzip.ClearMasks();
    unzip.Close();
    main.repaintNow();
    Module1::WriteLogName();
  } catch (const NumberedError& error) {
    unzip.Close();
    reportFailure(archive, error);
    whole = false;
  }

  if (SessionState.NestedFound == True) {
    if (whole) {
      const QString logName = SessionState.LogName;
      whole = ExtractTempFolder(innerArchives, nestingDepth() + 1);
      SessionState.CurrentArchive = archive;
      SessionState.LogName = logName;
      if (!whole && nestingDepth() == 0)
        addStatisticsLine(
            QFileInfo(archive).fileName() +
            QStringLiteral(" could not be installed: an archive inside it could not be installed"));
    } else {
      removeInnerArchives(innerArchives);
      SessionState.NestedFound = 0;
    }
  }

  if (!whole) RunLedger::markFailed(archive);
  // Archives of the Temp folder are ours: they get no archive step.
  if (nestingDepth() == 0 && SessionState.LastPass == True) {
    if (!RunLedger::hasFailed(archive))
      InstallModule::ArchiveSourceFile();
    else
      addStatisticsLine(
          QFileInfo(archive).fileName() +
          QStringLiteral(" was left in the source folder: it was not installed in every destination"));
  }
  return whole;
}

bool ExtractTempFolder(const QStringList& innerArchives, int depth) {
  const QString folder = SessionState.DestinationFolder + QStringLiteral("/Temp");
  bool whole = true;
  if (depth > kMaxNesting) {
    reportFailure(SessionState.CurrentArchive,
                  NumberedError(ErrorNumber::InvalidFileFormat,
                                QStringLiteral("archives nested more than %1 levels deep").arg(kMaxNesting)));
    removeInnerArchives(innerArchives);
    SessionState.NestedFound = 0;
    return false;
  }

  Form1& main = win<Form1>();
  Form3& stats = win<Form3>();
  try {
    main.File2->setPath(folder);
  } catch (const NumberedError& error) {
    reportFailure(SessionState.CurrentArchive, error);
    SessionState.NestedFound = 0;
    return false;
  }
  // File2 changes as inner archives are routed and removed, so take its entries first.
  QStringList names;
  for (int i = 0; i < main.File2->listCount(); ++i) names.append(main.File2->entry(i));

  // The depth is put back however the loop ends.
  struct Depth {
    int saved = nestingDepth();
    ~Depth() { nestingDepth() = saved; }
  } restore;
  nestingDepth() = depth;
  for (const QString& name : names) {
    stats.repaintList();
    if (!isZipName(name)) {
      stats.addLine(name + QStringLiteral(" is not a zip File"));
      continue;
    }
    if (!innerArchives.contains(name)) continue;  // not put here by this archive: left alone
    SessionState.CurrentArchive = folder + QLatin1Char('/') + name;
    main.Label17->setText(QStringLiteral("Extracting ") + name);
    main.repaintNow();
    modPlaySound::PlayLoading();
    SessionState.NestedFound = 0;
    whole = ExtractArchive() && whole;
    QFile::remove(folder + QLatin1Char('/') + name);
  }
  SessionState.NestedFound = 0;
  return whole;
}

}  // namespace UnzipModule
