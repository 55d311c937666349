// Vorlund's install benchmark. It prints figures and never passes or fails on time.
//
//   vorlund_bench                 the whole benchmark (bench/run.sh builds and runs it)
//   vorlund_bench install S G [--x] [--paced]
//                                 (child) one real batch run from S into G through the shown main
//                                 window, with Skip Pauses on (--paced: with the fixed pauses); on
//                                 the X server of VORLUND_BENCH_DISPLAY with --x, else offscreen.
//                                 Prints seconds and peak RSS
//   vorlund_bench refresh D       (child) File1's read and re-read of folder D
//   vorlund_bench startup P       (child) start-up with program folder P, up to the idle main window
//   vorlund_bench inflate S       (child) inflates every entry of the archives in S, writing nothing
//   vorlund_bench lists W         what the lists of add-ons cost vorlund-install, its sets made in W
//   vorlund_bench corpus D [K|real]
//                                 writes the add-on set into D (or one archive of K textures, or the
//                                 set made of the machine's own files), for profiling one run by hand
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/startup.h"
#include "corpus.h"
#include "engine/files/process_memory.h"
#include "engine/log/time_zone.h"
#include "engine/package/import_check.h"
#include "engine/package/unreal_package.h"
#include "engine/settings/ini_tool.h"
#include "engine/settings/program_folder.h"
#include "main_window/main_window.h"
#include "platform/desktop_services.h"
#include "platform/real_desktop.h"
#include "platform/window_registry.h"
#include "run_view/extraction_run.h"
#include "session/session_state.h"
#include "settings/setup_window.h"

namespace {

constexpr uint64_t kSeed = 20261212;
constexpr int kRepetitions = 5;

// Answers every desktop request at once: fixed waits, boxes and sounds are not what is measured.
class SilentDesktop : public DesktopServices {
 public:
  void messageBox(const QString& text, const QString&, Icon, bool) override {
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
  }
  void wait(int) override {}
  void playWave(const QString&, int) override {}
  int openWith(const QString&, const QString&) override { return 33; }
  QString browseFolder(const QString&, const QString&) override { return {}; }
  void showText(const QString&) override {}
  int chooseItem(const QString&, const QString&, const QStringList&) override { return -1; }
};

// The same, but a wait lasts as long as asked, as the real one does: only a run with the fixed
// pauses makes any.
class PacedDesktop : public SilentDesktop {
 public:
  void wait(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
};

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ---- children -------------------------------------------------------------------------------

// The shown main window set up for a "Do Nothing" run from `source` into the local `game` folder,
// with its settings and history log in `scratch`.
Form1& mainWindowFor(const QString& source, const QString& game, const QTemporaryDir& scratch) {
  QDir::setCurrent(scratch.path());  // the history log goes here
  SessionState.Settings = std::make_shared<INITool>();
  SessionState.Settings->setFileName(scratch.filePath(QStringLiteral("vorlund.ini")));
  SessionState.ArchiveMode = QStringLiteral("Do Nothing");
  SessionState.SourceFolder = source;
  SessionState.DestinationFolder = game;
  Form5& setup = win<Form5>();
  setup.Label2->setText(source);
  setup.Label3->setText(game);
  setup.Check1->setChecked(true);
  setup.Check2->setChecked(false);
  Form1& main = win<Form1>();
  main.File1->setPath(source);
  main.show();
  // On an X server the window manager maps the window a moment later: the run starts once it is.
  QElapsedTimer mapping;
  mapping.start();
  while (!(main.windowHandle() && main.windowHandle()->isExposed()) && mapping.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
  return main;
}

// `moveTo`, when given, runs in Move mode: each archive step moves the archive there and the list
// is read again, as a user's Move run does.
int installChild(const QString& source, const QString& game, bool paced, const QString& moveTo) {
  setDesktop(std::make_unique<PacedDesktop>());
  QTemporaryDir scratch;
  // The path the user meets: the shown main window, from its button to the pass summary.
  Form1& main = mainWindowFor(source, game, scratch);
  if (!moveTo.isEmpty()) {
    SessionState.ArchiveMode = QStringLiteral("Move");
    SessionState.ArchiveFolder = moveTo;
  }
  win<Form5>().Check7->setChecked(!paced);

  QElapsedTimer timer;
  timer.start();
  main.Command12->click();
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::printf("seconds=%.6f rss_kb=%ld\n", seconds, peakRssKb());
  WindowRegistry::destroyAll();
  return 0;
}

// The window during a run as the user has it: real pauses and sound cues (SDL's dummy driver
// plays them for their length). A 10 ms timer on the window thread says how long the window was
// ever kept from answering.
int stallChild(const QString& source, const QString& game) {
  setDesktop(std::make_unique<RealDesktop>());
  QTemporaryDir scratch;
  SessionState.SoundsEnabled = DeclareGlobalVariableMod::True;
  Form1& main = mainWindowFor(source, game, scratch);

  int64_t last = monotonicNs();
  int64_t longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = monotonicNs();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(10);
  QElapsedTimer timer;
  timer.start();
  main.Command12->click();
  std::printf("seconds=%.6f stall_ms=%.1f\n", timer.nsecsElapsed() / 1e9, longest / 1e6);
  WindowRegistry::destroyAll();
  return 0;
}

int refreshChild(const QString& folder) {
  FileListBox list;
  QElapsedTimer timer;
  timer.start();
  list.setPath(folder);
  const double first = timer.nsecsElapsed() / 1e6;
  std::vector<double> ticks;
  for (int i = 0; i < 21; ++i) {
    timer.restart();
    list.refresh();
    ticks.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(ticks.begin(), ticks.end());
  std::printf("first_ms=%.3f tick_ms=%.3f entries=%d\n", first, ticks[ticks.size() / 2], list.listCount());
  return 0;
}

// The decompression floor: every entry of every archive in `source` inflated (ISA-L, as the
// program does) into a scratch buffer that is never written anywhere.
int inflateChild(const QString& source) {
  std::vector<uint8_t> in(64 * 1024), out(256 * 1024);
  auto state = std::make_unique<inflate_state>();
  uint64_t produced = 0;
  QElapsedTimer timer;
  timer.start();
  for (const QString& name : QDir(source).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name)) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(QDir(source).filePath(name)).constData(), ZIP_RDONLY, &error);
    if (!archive) return 1;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
      if (QString::fromUtf8(st.name).endsWith(QLatin1String(".txt"))) continue;
      zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
      isal_inflate_init(state.get());
      state->crc_flag = ISAL_GZIP_NO_HDR;
      for (;;) {
        if (state->avail_in == 0) {
          const zip_int64_t n = zip_fread(file, in.data(), in.size());
          state->next_in = in.data();
          state->avail_in = static_cast<uint32_t>(std::max<zip_int64_t>(n, 0));
        }
        state->next_out = out.data();
        state->avail_out = static_cast<uint32_t>(out.size());
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) break;
        produced += out.size() - state->avail_out;
        if (state->block_state == ISAL_BLOCK_FINISH) break;
      }
      zip_fclose(file);
    }
    zip_close(archive);
  }
  std::printf("seconds=%.6f bytes=%llu\n", timer.nsecsElapsed() / 1e9,
              static_cast<unsigned long long>(produced));
  return 0;
}

int startupChild(const QString& programFolder) {
  setDesktop(std::make_unique<SilentDesktop>());  // the 3 s splash wait is not measured
  ProgramFolder::setPath(programFolder);
  QDir::setCurrent(programFolder);
  StartUp::run({});
  QTimer::singleShot(0, [] {
    std::printf("idle_ns=%lld\n", static_cast<long long>(monotonicNs()));
    std::fflush(stdout);
    QApplication::exit(0);
  });
  return QApplication::exec();
}

// ---- driver ---------------------------------------------------------------------------------

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a program and returns its wall time in seconds and its output.
// A program run to its end (output discarded): its time, and its peak memory as the kernel counts it.
struct Measured {
  double seconds = 0;
  long rssKb = 0;
};
Measured measured(const QStringList& command) {
  std::vector<QByteArray> words;
  for (const QString& word : command) words.push_back(QFile::encodeName(word));
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int64_t start = monotonicNs();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "warning: %s exited with %d\n", argv[0],
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return {(monotonicNs() - start) / 1e9, usage.ru_maxrss};
}

struct Outcome {
  double seconds;
  QString output;
};

Outcome run(const QString& program, const QStringList& arguments) {
  QProcess process;
  // Our own children report problems on stderr; the baselines' notes are not of interest.
  if (program.endsWith(QLatin1String("vorlund_bench")))
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  else
    process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  process.start(program, arguments);
  process.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    std::fprintf(stderr, "warning: %s exited with %d\n", qPrintable(program), process.exitCode());
  return {seconds, QString::fromLocal8Bit(process.readAllStandardOutput())};
}

double field(const QString& output, const QString& name) {
  for (const QString& part : output.simplified().split(QLatin1Char(' ')))
    if (part.startsWith(name + QLatin1Char('='))) return part.mid(name.size() + 1).toDouble();
  return -1;
}

// Drops the pages of every file below `folder` from the page cache, so the next read comes from
// the disk (the files must be on the disk first).
void dropFromCache(const QString& folder) {
  ::sync();
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// An empty folder, and nothing of an earlier run still waiting to be written: otherwise whichever
// run syncs next would pay for the one before it.
void emptyFolder(const QString& folder) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  ::sync();
}

// An empty game folder: Vorlund installs only into a folder that holds the game's own folders.
void emptyGameFolder(const QString& folder) {
  emptyFolder(folder);
  QDir(folder).mkdir(QStringLiteral("System"));
}

struct Timings {
  std::vector<double> ours, cli, unzip, bsdtar;
  double peakRssKb = 0;
};

// vorlund-install, built beside the program.
QString installerPath(const QString& self) {
  return QDir(QFileInfo(self).absolutePath()).filePath(QStringLiteral("../src/vorlund-install"));
}

// A settings file for vorlund-install: local folder `game`, and "Do Nothing" as the window run has
// unless another archive mode is asked for (Move moves to `archiveFolder`).
QString writeInstallerSettings(const QString& work, const QString& game,
                               const QByteArray& mode = "Do Nothing", const QStringList& network = {},
                               const QString& archiveFolder = {}) {
  const QString path = QDir(work).filePath(QStringLiteral("vorlund-install.ini"));
  QFile ini(path);
  ini.open(QIODevice::WriteOnly);
  ini.write("[Program Settings]\nLocal Install=True\nNetwork Install=" +
            QByteArray(network.isEmpty() ? "False" : "True") + "\n[Archive ]\nOption=" + mode +
            (archiveFolder.isEmpty() ? QByteArray() : "\npath=" + QFile::encodeName(archiveFolder)) +
            "\n[local UT Folder]\npath=" + QFile::encodeName(game) + "\n");
  if (!network.isEmpty()) ini.write("[Network Folders]\n");
  for (qsizetype i = 0; i < network.size(); ++i)
    ini.write("path" + QByteArray::number(i) + "=" + QFile::encodeName(network[i]) + "\n");
  return path;
}

// One vorlund-install run with these settings over `source` (none: the settings' folders) and
// `options` before it, in seconds.
double timeInstaller(const QString& self, const QString& work, const QString& settings, const QString& source,
                     const QStringList& options = {}, bool listAddons = true) {
  QElapsedTimer timer;
  timer.start();
  QProcess installer;
  if (!listAddons) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLUND_BENCH_LIST_ADDONS"), QStringLiteral("off"));
    installer.setProcessEnvironment(environment);
  }
  installer.setWorkingDirectory(work);
  installer.setStandardOutputFile(QProcess::nullDevice());
  installer.start(installerPath(self), QStringList{QStringLiteral("--settings"), settings} + options +
                                           (source.isEmpty() ? QStringList() : QStringList{source}));
  installer.waitForFinished(-1);
  return timer.nsecsElapsed() / 1e9;
}

// Game folders on SSH servers (ssh:// network folders on sshd that bench/run.sh starts on the
// loopback address), against their floor measured in the same run: the files the local run
// installed copied onto the same server with scp. Local alone, with one server, with three,
// alternated.
void measureServers(const QString& self, const QString& work, const QString& addons, const QString& local,
                    QTextStream& out) {
  const QStringList servers =
      qEnvironmentVariable("VORLUND_BENCH_SERVERS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (servers.size() < 3) {
    out << "game folders on SSH servers: not measured (bench/run.sh starts them; see its message)\n\n";
    return;
  }
  // The servers are on this machine: their folders are the addresses' paths.
  const auto folderOf = [](const QString& address) {
    return QLatin1Char('/') + address.section(QLatin1Char('/'), 3);
  };
  std::vector<double> alone, withOne, withThree, floor, floorThree;
  for (int r = 0; r < kRepetitions; ++r) {
    for (int count : {0, 1, 3}) {
      emptyGameFolder(local);
      for (const QString& server : servers) emptyGameFolder(folderOf(server));
      const double seconds = timeInstaller(
          self, work, writeInstallerSettings(work, local, "Do Nothing", servers.mid(0, count)), addons);
      (count == 0 ? alone : count == 1 ? withOne : withThree).push_back(seconds);
    }
    // The floor: the game's folders the local run filled, copied with scp onto the first server,
    // then onto all three at once (on one machine, the three share its processors and disk).
    const auto copyOnto = [&](const QStringList& onto) {
      std::vector<std::unique_ptr<QProcess>> copies;
      QElapsedTimer timer;
      timer.start();
      for (const QString& server : onto) {
        emptyFolder(folderOf(server));
        const QString host = server.section(QLatin1Char('/'), 2, 2);  // user@127.0.0.1:port
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r"),
                              QStringLiteral("-F"), qEnvironmentVariable("VORLUND_BENCH_SSH_CONFIG"),
                              QStringLiteral("-P"), host.section(QLatin1Char(':'), 1)};
        for (const QString& folder : QDir(local).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
          if (folder != QLatin1String("Vorlund-Backup")) arguments << QDir(local).filePath(folder);
        arguments << host.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + folderOf(server) +
                         QLatin1Char('/');
        copies.push_back(std::make_unique<QProcess>());
        copies.back()->start(QStringLiteral("scp"), arguments);
      }
      for (const std::unique_ptr<QProcess>& copy : copies) copy->waitForFinished(-1);
      return timer.nsecsElapsed() / 1e9;
    };
    floor.push_back(copyOnto(servers.mid(0, 1)));
    floorThree.push_back(copyOnto(servers.mid(0, 3)));
  }
  QDir(local).removeRecursively();
  const double a = median(alone), one = median(withOne), three = median(withThree), f = median(floor),
               f3 = median(floorThree);
  out << "game folders on SSH servers (vorlund-install, add-on set, Do Nothing)\n";
  out << QStringLiteral("  local alone %1 s   floor (scp -r of the installed files onto a server) %2 s\n")
             .arg(a, 0, 'f', 3)
             .arg(f, 0, 'f', 3);
  out << QStringLiteral("  local and one server %1 s = %2 x (local alone + its floor)   (target <= 1.15)\n")
             .arg(one, 0, 'f', 3)
             .arg(one / (a + f), 0, 'f', 2);
  out << QStringLiteral("  local and three servers %1 s = %2 x one server   (target <= 1.3)\n")
             .arg(three, 0, 'f', 3)
             .arg(three / one, 0, 'f', 2);
  out << QStringLiteral(
             "  floor onto three at once %1 s: local and three servers = %2 x (local alone + that floor)\n\n")
             .arg(f3, 0, 'f', 3)
             .arg(three / (a + f3), 0, 'f', 2);
  out.flush();
}

// Alternates our run with the two baselines over the same archives, each into an empty folder.
Timings installAll(const QString& self, const QString& source, const QString& work, bool withBsdtar,
                   const QStringList& windowFlags) {
  const QStringList archives = QDir(source).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
  const QString out = QDir(work).filePath(QStringLiteral("out"));
  Timings t;
  for (int r = 0; r < kRepetitions; ++r) {
    emptyGameFolder(out);
    const Outcome ours = run(self, QStringList{QStringLiteral("install"), source, out} + windowFlags);
    t.ours.push_back(field(ours.output, QStringLiteral("seconds")));
    t.peakRssKb = std::max(t.peakRssKb, field(ours.output, QStringLiteral("rss_kb")));

    emptyGameFolder(out);
    t.cli.push_back(timeInstaller(self, work, writeInstallerSettings(work, out), source));

    emptyFolder(out);
    QElapsedTimer timer;
    timer.start();
    for (const QString& a : archives)
      run(QStringLiteral("unzip"),
          {QStringLiteral("-o"), QStringLiteral("-q"), QStringLiteral("-j"), QDir(source).filePath(a),
           QStringLiteral("-x"), QStringLiteral("*.txt"), QStringLiteral("-d"), out});
    t.unzip.push_back(timer.nsecsElapsed() / 1e9);

    if (withBsdtar) {
      emptyFolder(out);
      timer.restart();
      for (const QString& a : archives)
        run(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), QDir(source).filePath(a), QStringLiteral("-C"),
                                       out, QStringLiteral("--exclude"), QStringLiteral("*.txt"),
                                       QStringLiteral("-s"), QStringLiteral("|.*/||")});
      t.bsdtar.push_back(timer.nsecsElapsed() / 1e9);
    }
  }
  emptyFolder(out);
  return t;
}

// What keeping the lists of add-ons costs vorlund-install: each set installed with the lists and
// without them (VORLUND_BENCH_LIST_ADDONS=off), alternated, each into empty folders.
void listCostSection(const QString& self, const QDir& root, QTextStream& out) {
  const QString work = root.path();
  const QString addons = root.filePath(QStringLiteral("addons"));
  const QString small = root.filePath(QStringLiteral("small2000"));
  for (const QString& folder : {addons, small}) root.mkpath(folder);
  if (QDir(addons).isEmpty()) Corpus::writeAddOnSet(addons, 40, kSeed);
  if (QDir(small).isEmpty()) Corpus::writeSmallAddons(small, 2000, kSeed);
  const QString local = root.filePath(QStringLiteral("list-local"));
  const QStringList nets = {root.filePath(QStringLiteral("list-net1")),
                            root.filePath(QStringLiteral("list-net2"))};
  struct Set {
    const char* label;
    QString source;
    QStringList network;
  };
  const Set sets[] = {{"add-on set (40 add-ons)", addons, {}},
                      {"2,000 small add-ons, one folder", small, {}},
                      {"2,000 small add-ons, local and two network folders", small, nets}};
  out << "the lists of add-ons (vorlund-install with and without them, alternated)\n";
  double oneFolder = 0;
  for (const Set& set : sets) {
    std::vector<double> with, without;
    for (int r = 0; r < kRepetitions; ++r) {
      for (const bool lists : {true, false}) {
        for (const QString& folder : QStringList{local} + set.network) emptyGameFolder(folder);
        const QString settings = writeInstallerSettings(work, local, "Do Nothing", set.network);
        (lists ? with : without).push_back(timeInstaller(self, work, settings, set.source, {}, lists));
      }
    }
    for (const QString& folder : QStringList{local} + nets) QDir(folder).removeRecursively();
    if (set.network.isEmpty() && set.source == small) oneFolder = median(with);
    out << QStringLiteral("  %1: with %2 s   without %3 s   cost %4 %")
               .arg(QString::fromUtf8(set.label))
               .arg(median(with), 0, 'f', 3)
               .arg(median(without), 0, 'f', 3)
               .arg((median(with) / median(without) - 1) * 100, 0, 'f', 1);
    if (!set.network.isEmpty() && oneFolder > 0)
      out << QStringLiteral("   (%1 x one folder)").arg(median(with) / oneFolder, 0, 'f', 2);
    out << "\n";
    out.flush();
  }
  out << "  (targets: the lists cost <= 5 %; three folders <= 3.5 x one; one folder <= 1.2 x without)\n\n";
}

// What the import check costs inside one process: reading every package of a game folder (header
// and tables, as any check does), then looking up every object each imports among the exports of
// the package of that name.
struct ImportCost {
  double readSeconds = 0;
  double lookupSeconds = 0;
  qsizetype imports = 0;
  qsizetype unresolved = 0;
};
ImportCost importCost(const QString& gameFolder) {
  ImportCost cost;
  QElapsedTimer timer;
  timer.start();
  QHash<QString, UnrealPackage> byName;
  QDirIterator it(gameFolder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (std::optional<UnrealPackage> package = UnrealPackageReader::read(file))
      byName.insert(QFileInfo(file).completeBaseName().toCaseFolded(), std::move(*package));
  }
  cost.readSeconds = timer.nsecsElapsed() / 1e9;
  timer.restart();
  const ImportCheck::Lookup loaded = [&byName](const QString& name) {
    const auto found = byName.constFind(name.toCaseFolded());
    return found == byName.constEnd() ? ImportCheck::Loaded{} : ImportCheck::Loaded{&*found, name};
  };
  for (auto package = byName.cbegin(); package != byName.cend(); ++package) {
    cost.imports += static_cast<qsizetype>(package->importsFromOthers(package.key()).size());
    for (const ImportCheck::Unresolved& missing : ImportCheck::unresolved(*package, package.key(), loaded))
      cost.unresolved += missing.objects.size();
  }
  cost.lookupSeconds = timer.nsecsElapsed() / 1e9;
  return cost;
}

// The package check: every package an archive installs is read (header, names, imports and
// exports) before it is named, a replaced one's GUID compared, and once the run is over what each
// needs and every object it imports looked up. With it and without it, alternated.
void packageCheckSection(const QString& self, const QDir& root, const QString& work, QTextStream& out) {
  const QString game = root.filePath(QStringLiteral("check-out"));
  const QString addons = root.filePath(QStringLiteral("addons"));
  std::vector<double> with, without;
  for (int r = 0; r < kRepetitions; ++r) {
    emptyGameFolder(game);
    with.push_back(timeInstaller(self, work, writeInstallerSettings(work, game), addons));
    emptyGameFolder(game);
    without.push_back(timeInstaller(self, work, writeInstallerSettings(work, game), addons,
                                    {QStringLiteral("--no-package-check")}));
  }
  QDir(game).removeRecursively();
  out << "package check (vorlund-install, add-on set, every package read before it is named; its needs and "
         "every object it imports judged once the run is over)\n";
  out << QStringLiteral("  with %1 s   without %2 s   cost %3 %   (target <= 5 %)\n")
             .arg(median(with), 0, 'f', 3)
             .arg(median(without), 0, 'f', 3)
             .arg((median(with) / median(without) - 1) * 100, 0, 'f', 1);

  // A dry run reads every package as it streams by, in memory: with the check and without it.
  std::vector<double> dryWith, dryWithout;
  emptyGameFolder(game);
  const QString dryRunSettings = writeInstallerSettings(work, game);
  for (int r = 0; r < kRepetitions; ++r) {
    dryWith.push_back(timeInstaller(self, work, dryRunSettings, addons, {QStringLiteral("--dry-run")}));
    dryWithout.push_back(timeInstaller(self, work, dryRunSettings, addons,
                                       {QStringLiteral("--dry-run"), QStringLiteral("--no-package-check")}));
  }
  QDir(game).removeRecursively();
  out << QStringLiteral("  --dry-run with the check %1 s   without %2 s   ratio %3   (target <= 1.5)\n")
             .arg(median(dryWith), 0, 'f', 3)
             .arg(median(dryWithout), 0, 'f', 3)
             .arg(median(dryWith) / median(dryWithout), 0, 'f', 2);

  // vorlund-install --check over a generated game folder of 2,000 packages of real sizes: cold
  // (its pages dropped from the cache) and warm; then a client against a server that lacks every
  // tenth package and holds another version of every fiftieth.
  const QString checked = root.filePath(QStringLiteral("checked"));
  const QString server = root.filePath(QStringLiteral("checked-server"));
  Corpus::writeGameFolder(checked, 2000, kSeed);
  Corpus::writeGameFolder(server, 2000, kSeed);
  Corpus::varyServer(server, kSeed + 1);
  const auto check = [&](const QStringList& folders) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(installerPath(self), QStringList{QStringLiteral("--check")} + folders);
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
  };
  std::vector<double> cold, warm, pair;
  for (int r = 0; r < kRepetitions; ++r) {
    dropFromCache(checked);
    cold.push_back(check({checked}));
    warm.push_back(check({checked}));
    check({checked, server});
    pair.push_back(check({checked, server}));
  }
  const ImportCost imports = importCost(checked);
  QDir(checked).removeRecursively();
  QDir(server).removeRecursively();
  out << QStringLiteral("  --check over 2,000 packages: %1 s cold   %2 s warm   (target < 1 s warm)\n")
             .arg(median(cold), 0, 'f', 3)
             .arg(median(warm), 0, 'f', 3);
  out << QStringLiteral("  --check of a client against its server, 2,000 packages each: %1 s warm\n")
             .arg(median(pair), 0, 'f', 3);
  out << QStringLiteral(
             "  import check over those 2,000 packages: reading them %1 s, then %2 imports of "
             "objects looked up among the exports in %3 s (%4 unresolved)\n\n")
             .arg(imports.readSeconds, 0, 'f', 3)
             .arg(imports.imports)
             .arg(imports.lookupSeconds, 0, 'f', 4)
             .arg(imports.unresolved);
  out.flush();
}

int driver(const QString& self) {
  QTextStream out(stdout);
  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vorlund-bench-XXXXXX"));
  const QDir root(work.path());
  for (const char* f :
       {"addons", "same250", "same500", "same1000", "same2000", "big", "refresh", "program", "program/src"})
    root.mkpath(QString::fromUtf8(f));
  root.mkpath(QStringLiteral("real"));

  out << "Vorlund install benchmark (seed " << kSeed << ", medians of " << kRepetitions
      << " alternated runs)\n";
  out << "machine: " << QSysInfo::prettyProductName() << ", " << QThread::idealThreadCount() << " cores\n";
  // The window is measured where users are: on an X server under a window manager.
  const bool onX = !qEnvironmentVariableIsEmpty("VORLUND_BENCH_DISPLAY");
  const QStringList windowFlags = onX ? QStringList{QStringLiteral("--x")} : QStringList{};
  out << "window: "
      << (onX ? "shown on an X server (Xvfb) under a window manager (openbox), with Skip Pauses on"
              : "on Qt's offscreen platform, with Skip Pauses on (no X server: bench/run.sh starts one)")
      << "\n";
  out.flush();

  QElapsedTimer timer;
  timer.start();
  const uint64_t addOnBytes = Corpus::writeAddOnSet(root.filePath(QStringLiteral("addons")), 40, kSeed);
  for (int k : {250, 500, 1000, 2000})
    Corpus::writeSameTypeArchive(root.filePath(QStringLiteral("same%1/textures.zip").arg(k)), k, kSeed + k);
  const uint64_t bigBytes = 1500000000;
  Corpus::writeBigEntryArchive(root.filePath(QStringLiteral("big/enormous.zip")), bigBytes, kSeed);
  for (int i = 0; i < 10000; ++i) {
    QFile f(root.filePath(QStringLiteral("refresh/file%1.zip").arg(i, 5, 10, QLatin1Char('0'))));
    f.open(QIODevice::WriteOnly);
  }
  const Corpus::RealFileSet real = Corpus::writeRealFileSet(root.filePath(QStringLiteral("real")), 40, kSeed);
  out << "corpus: " << addOnBytes / 1000000 << " MB add-on set (40 archives), " << real.bytes / 1000000
      << " MB of the machine's own files in 40 archives, same-type set, 1.5 GB entry, "
      << "10,000-file folder; made in " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s\n\n";
  out.flush();

  // Add-on set.
  const Timings addOn =
      installAll(self, root.filePath(QStringLiteral("addons")), work.path(), true, windowFlags);
  const double ours = median(addOn.ours), unzip = median(addOn.unzip), bsdtar = median(addOn.bsdtar);
  const double cli = median(addOn.cli);
  out << "add-on set (" << addOnBytes / 1000000 << " MB written)\n";
  out << QStringLiteral("  ours (window, button to summary)  %1 s   (%2 MB/s)\n")
             .arg(ours, 0, 'f', 3)
             .arg(addOnBytes / 1e6 / ours, 0, 'f', 0);
  out << QStringLiteral("  vorlund-install  %1 s   (vorlund-install/unzip %2)\n")
             .arg(cli, 0, 'f', 3)
             .arg(cli / unzip, 0, 'f', 2);
  out << QStringLiteral("  unzip  %1 s\n  bsdtar %2 s\n").arg(unzip, 0, 'f', 3).arg(bsdtar, 0, 'f', 3);
  out << QStringLiteral(
             "  ours/unzip %1   ours/bsdtar %2   (targets: ours/unzip <= 0.40, ours/bsdtar <= 0.90)\n")
             .arg(ours / unzip, 0, 'f', 2)
             .arg(ours / bsdtar, 0, 'f', 2);
  out << QStringLiteral("  window/vorlund-install %1   (target <= 1.2)\n").arg(ours / cli, 0, 'f', 2);
  {
    // Once with the fixed pauses, as a run goes by default: what they cost.
    const QString paced = root.filePath(QStringLiteral("paced-out"));
    emptyGameFolder(paced);
    const Outcome o =
        run(self, QStringList{QStringLiteral("install"), root.filePath(QStringLiteral("addons")), paced,
                              QStringLiteral("--paced")} +
                      windowFlags);
    QDir(paced).removeRecursively();
    const double withPauses = field(o.output, QStringLiteral("seconds"));
    out << QStringLiteral(
               "  window with the fixed pauses (Skip Pauses off, once) %1 s: the pauses cost %2 s\n")
               .arg(withPauses, 0, 'f', 2)
               .arg(withPauses - ours, 0, 'f', 2);
  }
  out << "\n";
  out.flush();

  // The machine's own files (libraries, pictures, documents, translations) as add-ons.
  {
    const Timings t = installAll(self, root.filePath(QStringLiteral("real")), work.path(), true, windowFlags);
    const double w = median(t.ours), c = median(t.cli), u = median(t.unzip), b = median(t.bsdtar);
    out << QStringLiteral("real-file add-on set (%1 MB written, %2:1 under deflate)\n")
               .arg(real.bytes / 1000000)
               .arg(static_cast<double>(real.bytes) / real.archiveBytes, 0, 'f', 2);
    out << QStringLiteral("  window %1 s   vorlund-install %2 s   unzip %3 s   bsdtar %4 s\n")
               .arg(w, 0, 'f', 3)
               .arg(c, 0, 'f', 3)
               .arg(u, 0, 'f', 3)
               .arg(b, 0, 'f', 3);
    out << QStringLiteral(
               "  vorlund-install/unzip %1   vorlund-install/bsdtar %2   window/vorlund-install %3   "
               "(targets: <= 0.35, <= 0.50, <= 1.2)\n\n")
               .arg(c / u, 0, 'f', 2)
               .arg(c / b, 0, 'f', 2)
               .arg(w / c, 0, 'f', 2);
    out.flush();
  }

  packageCheckSection(self, root, work.path(), out);

  // The .uz codec on real files (the machine's own libraries), beside bzip2, the same family of
  // transform: every file compressed, then every .uz decompressed, each tool in one process; ours
  // on its two lanes and held to one core. Then one file of 1 GiB, for the peak memory.
  {
    const QString plain = root.filePath(QStringLiteral("uz-plain"));
    const QString packed = root.filePath(QStringLiteral("uz-packed"));
    const QString back = root.filePath(QStringLiteral("uz-back"));
    QDir().mkpath(plain);
    QDir().mkpath(packed);
    QStringList files;
    qint64 bytes = 0;
    for (const QFileInfo& info :
         QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu")).entryInfoList(QDir::Files, QDir::Name)) {
      if (info.size() < 64 * 1024 || info.size() > 8 * 1024 * 1024 || bytes > 32 * 1000 * 1000) continue;
      const QString copy = QDir(plain).filePath(info.fileName());
      if (!QFile::copy(info.absoluteFilePath(), copy)) continue;
      files << copy;
      bytes += info.size();
    }
    const QStringList oneCore{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0")};
    const QString installer = installerPath(self);
    const auto compressed = [&packed](const QStringList& of) {
      QStringList uz;
      for (const QString& file : of)
        uz << QDir(packed).filePath(QFileInfo(file).fileName() + QStringLiteral(".uz"));
      return uz;
    };
    std::vector<double> ours, oursOneCore, theirs, oursBack, theirsBack;
    long oursRss = 0, theirsRss = 0, oursBackRss = 0, theirsBackRss = 0;
    for (int r = 0; r < kRepetitions; ++r) {
      const QStringList compress = QStringList{installer, QStringLiteral("--compress")} + files +
                                   QStringList{QStringLiteral("--to"), packed};
      const Measured two = measured(compress);
      ours.push_back(two.seconds);
      oursRss = std::max(oursRss, two.rssKb);
      oursOneCore.push_back(measured(oneCore + compress).seconds);
      const Measured bz = measured(QStringList{QStringLiteral("bzip2"), QStringLiteral("-9"),
                                               QStringLiteral("-k"), QStringLiteral("-f")} +
                                   files);
      theirs.push_back(bz.seconds);
      theirsRss = std::max(theirsRss, bz.rssKb);
      QDir(back).removeRecursively();
      QDir().mkpath(back);
      const Measured unpacked = measured(QStringList{installer, QStringLiteral("--decompress")} +
                                         compressed(files) + QStringList{QStringLiteral("--to"), back});
      oursBack.push_back(unpacked.seconds);
      oursBackRss = std::max(oursBackRss, unpacked.rssKb);
      for (const QString& file : files) QFile::remove(file);
      QStringList bz2;
      for (const QString& file : files) bz2 << file + QStringLiteral(".bz2");
      const Measured bunzip =
          measured(QStringList{QStringLiteral("bunzip2"), QStringLiteral("-k"), QStringLiteral("-f")} + bz2);
      theirsBack.push_back(bunzip.seconds);
      theirsBackRss = std::max(theirsBackRss, bunzip.rssKb);
      for (const QString& file : bz2) QFile::remove(file);
    }
    qint64 packedBytes = 0;
    for (const QFileInfo& info : QDir(packed).entryInfoList(QDir::Files)) packedBytes += info.size();
    out << QStringLiteral(".uz codec (%1 files, %2 MB of the machine's libraries, %3:1)\n")
               .arg(files.size())
               .arg(bytes / 1000000)
               .arg(packedBytes > 0 ? static_cast<double>(bytes) / packedBytes : 0, 0, 'f', 2);
    out << QStringLiteral(
               "  --compress two lanes %1 s   one core %2 s   bzip2 -9 %3 s   ratios %4 / %5"
               "   (targets: one core <= 1.5, two lanes < 1)\n")
               .arg(median(ours), 0, 'f', 3)
               .arg(median(oursOneCore), 0, 'f', 3)
               .arg(median(theirs), 0, 'f', 3)
               .arg(median(oursOneCore) / median(theirs), 0, 'f', 2)
               .arg(median(ours) / median(theirs), 0, 'f', 2);
    out << QStringLiteral("  --decompress %1 s   bunzip2 %2 s   ratio %3   (target <= 1.0)\n")
               .arg(median(oursBack), 0, 'f', 3)
               .arg(median(theirsBack), 0, 'f', 3)
               .arg(median(oursBack) / median(theirsBack), 0, 'f', 2);
    out << QStringLiteral("  peak RSS: --compress %1 MiB (bzip2 -9 %2)   --decompress %3 MiB (bunzip2 %4)\n")
               .arg(oursRss / 1024)
               .arg(theirsRss / 1024)
               .arg(oursBackRss / 1024)
               .arg(theirsBackRss / 1024);
    out.flush();

    // One package of 1 GiB: the libraries' bytes over and over, once through each tool.
    QDir(back).removeRecursively();
    QDir().mkpath(back);
    const QString big = QDir(plain).filePath(QStringLiteral("Big.utx"));
    {
      QFile file(big);
      file.open(QIODevice::WriteOnly);
      QByteArray pattern;
      for (const QString& library : files.mid(0, 8)) {
        QFile in(QString(library).replace(plain, QStringLiteral("/usr/lib/x86_64-linux-gnu")));
        if (in.open(QIODevice::ReadOnly)) pattern += in.readAll();
      }
      for (qint64 written = 0; written < (qint64{1} << 30) && !pattern.isEmpty(); written += pattern.size())
        file.write(pattern.left(
            static_cast<qsizetype>(std::min<qint64>(pattern.size(), (qint64{1} << 30) - written))));
    }
    const Measured bigIn =
        measured({installer, QStringLiteral("--compress"), big, QStringLiteral("--to"), packed});
    const Measured bigBz = measured(
        {QStringLiteral("bzip2"), QStringLiteral("-9"), QStringLiteral("-k"), QStringLiteral("-f"), big});
    const Measured bigOut =
        measured({installer, QStringLiteral("--decompress"),
                  QDir(packed).filePath(QStringLiteral("Big.utx.uz")), QStringLiteral("--to"), back});
    QFile::remove(big);
    const Measured bigBunzip = measured({QStringLiteral("bunzip2"), QStringLiteral("-k"),
                                         QStringLiteral("-f"), big + QStringLiteral(".bz2")});
    out << QStringLiteral(
               "  a 1 GiB package: --compress %1 s, %2 MiB peak (bzip2 -9 %3 s, %4 MiB)   "
               "--decompress %5 s, %6 MiB peak (bunzip2 %7 s, %8 MiB)   (target: a few blocks)\n\n")
               .arg(bigIn.seconds, 0, 'f', 1)
               .arg(bigIn.rssKb / 1024)
               .arg(bigBz.seconds, 0, 'f', 1)
               .arg(bigBz.rssKb / 1024)
               .arg(bigOut.seconds, 0, 'f', 1)
               .arg(bigOut.rssKb / 1024)
               .arg(bigBunzip.seconds, 0, 'f', 1)
               .arg(bigBunzip.rssKb / 1024);
    QDir(plain).removeRecursively();
    QDir(packed).removeRecursively();
    QDir(back).removeRecursively();
    out.flush();
  }

  // The physical floor: the same bytes written by cp from the page cache, and inflated without
  // being written.
  double durableCopy = 0;  // the add-on set's files copied and put on the disk
  {
    const QString installed = root.filePath(QStringLiteral("floor-in")),
                  copy = root.filePath(QStringLiteral("floor-out"));
    emptyGameFolder(installed);
    timeInstaller(self, work.path(), writeInstallerSettings(work.path(), installed),
                  root.filePath(QStringLiteral("addons")));
    std::vector<double> copies, durableCopies, inflates;
    for (int r = 0; r < kRepetitions; ++r) {
      emptyFolder(copy);
      QDir(copy).removeRecursively();
      copies.push_back(run(QStringLiteral("cp"), {QStringLiteral("-r"), installed, copy}).seconds);
      emptyFolder(copy);
      QDir(copy).removeRecursively();
      QElapsedTimer onDisk;
      onDisk.start();
      run(QStringLiteral("cp"), {QStringLiteral("-r"), installed, copy});
      ::sync();
      durableCopies.push_back(onDisk.nsecsElapsed() / 1e9);
      inflates.push_back(
          field(run(self, {QStringLiteral("inflate"), root.filePath(QStringLiteral("addons"))}).output,
                QStringLiteral("seconds")));
    }
    QDir(copy).removeRecursively();
    QDir(installed).removeRecursively();
    const double write = median(copies), inflate = median(inflates);
    durableCopy = median(durableCopies);
    out << QStringLiteral(
               "  floor: cp of the same files from the page cache %1 s (then on the disk: %2 s), "
               "inflating without writing %3 s\n")
               .arg(write, 0, 'f', 3)
               .arg(median(durableCopies), 0, 'f', 3)
               .arg(inflate, 0, 'f', 3);
    out << QStringLiteral(
               "  ours is %1 x the write floor and %2 x the inflate floor; vorlund-install %3 x and %4 x\n\n")
               .arg(ours / write, 0, 'f', 2)
               .arg(ours / inflate, 0, 'f', 2)
               .arg(cli / write, 0, 'f', 2)
               .arg(cli / inflate, 0, 'f', 2);
    out.flush();
  }

  // Move mode, as users run it: each archive step moves the archive and the window reads its list
  // again. The window and vorlund-install alternated, each on a fresh copy of the add-on set.
  {
    const QString copies = root.filePath(QStringLiteral("addons-move"));
    const QString moved = root.filePath(QStringLiteral("moved"));
    const QString game = root.filePath(QStringLiteral("move-out"));
    std::vector<double> window, installer;
    for (int r = 0; r < kRepetitions; ++r) {
      for (const bool inWindow : {true, false}) {
        QDir(copies).removeRecursively();
        run(QStringLiteral("cp"), {QStringLiteral("-r"), root.filePath(QStringLiteral("addons")), copies});
        emptyFolder(moved);
        emptyGameFolder(game);
        if (inWindow) {
          const Outcome o = run(
              self, QStringList{QStringLiteral("install"), copies, game, QStringLiteral("--move"), moved} +
                        windowFlags);
          window.push_back(field(o.output, QStringLiteral("seconds")));
        } else {
          installer.push_back(timeInstaller(
              self, work.path(), writeInstallerSettings(work.path(), game, "Move", {}, moved), copies));
        }
      }
    }
    for (const QString& folder : {copies, moved, game}) QDir(folder).removeRecursively();
    out << "Move mode (add-on set: each archive moved, the list read again)\n";
    out << QStringLiteral(
               "  window %1 s   vorlund-install %2 s   window/vorlund-install %3   (target <= 1.2)\n\n")
               .arg(median(window), 0, 'f', 3)
               .arg(median(installer), 0, 'f', 3)
               .arg(median(window) / median(installer), 0, 'f', 2);
    out.flush();
  }

  // The local folder and one or two network folders on the same disk, against the local folder
  // alone, alternated.
  {
    const QString local = root.filePath(QStringLiteral("net-local"));
    const QStringList nets = {root.filePath(QStringLiteral("net-1")), root.filePath(QStringLiteral("net-2"))};
    std::vector<double> alone, withOne, withTwo;
    for (int r = 0; r < kRepetitions; ++r) {
      for (int count : {0, 1, 2}) {
        emptyGameFolder(local);
        for (const QString& net : nets) emptyGameFolder(net);
        const double seconds = timeInstaller(
            self, work.path(), writeInstallerSettings(work.path(), local, "Do Nothing", nets.mid(0, count)),
            root.filePath(QStringLiteral("addons")));
        (count == 0 ? alone : count == 1 ? withOne : withTwo).push_back(seconds);
      }
    }
    QDir(local).removeRecursively();
    for (const QString& net : nets) QDir(net).removeRecursively();
    out << "local and network folders (vorlund-install, add-on set)\n";
    out << QStringLiteral(
               "  local alone %1 s   and one network folder %2 s (%3 x)   and two %4 s (%5 x)   "
               "(target: two <= 1.25 x)\n")
               .arg(median(alone), 0, 'f', 3)
               .arg(median(withOne), 0, 'f', 3)
               .arg(median(withOne) / median(alone), 0, 'f', 2)
               .arg(median(withTwo), 0, 'f', 3)
               .arg(median(withTwo) / median(alone), 0, 'f', 2);
    // Here all three folders share one disk, unlike game servers on a LAN: what the disk alone needs
    // to take three durable copies of the files.
    out << QStringLiteral(
               "  the disk alone, three durable copies on it: at least %1 s (%2 x local alone)\n\n")
               .arg(3 * durableCopy, 0, 'f', 3)
               .arg(3 * durableCopy / median(alone), 0, 'f', 2);
    out.flush();
  }

  // Network folders on real shares (sshfs mounts that bench/run.sh makes), against their floor
  // measured in the same run: the installed files copied onto the same share with cp -r, then a
  // sync. Local alone, with one share, with two, alternated.
  const QStringList shares =
      qEnvironmentVariable("VORLUND_BENCH_SHARES").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (shares.size() >= 2) {
    const QString local = root.filePath(QStringLiteral("share-local"));
    const QString addons = root.filePath(QStringLiteral("addons"));
    const QStringList nets = {shares[0] + QStringLiteral("/ut"), shares[1] + QStringLiteral("/ut")};
    std::vector<double> alone, withOne, withTwo, floorOne, floorTwo;
    for (int r = 0; r < kRepetitions; ++r) {
      for (int count : {0, 1, 2}) {
        emptyGameFolder(local);
        for (const QString& net : nets) emptyGameFolder(net);
        const double seconds = timeInstaller(
            self, work.path(), writeInstallerSettings(work.path(), local, "Do Nothing", nets.mid(0, count)),
            addons);
        (count == 0 ? alone : count == 1 ? withOne : withTwo).push_back(seconds);
      }
      // The floor: what the local run installed, copied onto each share and synced.
      for (int n = 0; n < 2; ++n) {
        emptyFolder(nets[n]);
        QElapsedTimer timer;
        timer.start();
        run(QStringLiteral("cp"), {QStringLiteral("-r"), local + QStringLiteral("/."), nets[n]});
        run(QStringLiteral("sync"), {QStringLiteral("-f"), nets[n]});
        (n == 0 ? floorOne : floorTwo).push_back(timer.nsecsElapsed() / 1e9);
      }
    }
    QDir(local).removeRecursively();
    for (const QString& net : nets) QDir(net).removeRecursively();
    const double a = median(alone), one = median(withOne), two = median(withTwo);
    const double f1 = median(floorOne), f2 = median(floorTwo);
    out << "network folders on sshfs shares (vorlund-install, add-on set, Do Nothing)\n";
    out << QStringLiteral("  local alone %1 s   floor (cp -r onto a share and sync) %2 s and %3 s\n")
               .arg(a, 0, 'f', 3)
               .arg(f1, 0, 'f', 3)
               .arg(f2, 0, 'f', 3);
    out << QStringLiteral("  local and one share %1 s = %2 x (local alone + its floor)   (target <= 1.15)\n")
               .arg(one, 0, 'f', 3)
               .arg(one / (a + f1), 0, 'f', 2);
    out << QStringLiteral(
               "  local and two shares %1 s = %2 x (local alone + both floors)   (target <= 1.25)\n\n")
               .arg(two, 0, 'f', 3)
               .arg(two / (a + f1 + f2), 0, 'f', 2);
  } else {
    out << "network folders on sshfs shares: not measured (bench/run.sh mounts them; see its message)\n\n";
  }
  out.flush();

  measureServers(self, work.path(), root.filePath(QStringLiteral("addons")),
                 root.filePath(QStringLiteral("server-local")), out);

  // The ledgers of add-ons: 2,000 small add-ons installed by one run into the local folder and two
  // network folders; then --list of the three folders, and --uninstall of one add-on from all
  // three (a different one each time), alternated.
  {
    const QString addons = root.filePath(QStringLiteral("small2000"));
    Corpus::writeSmallAddons(addons, 2000, kSeed);
    const QString local = root.filePath(QStringLiteral("ledger-local"));
    const QStringList nets = {root.filePath(QStringLiteral("ledger-net1")),
                              root.filePath(QStringLiteral("ledger-net2"))};
    for (const QString& folder : QStringList{local} + nets) emptyGameFolder(folder);
    const QString settings = writeInstallerSettings(work.path(), local, "Do Nothing", nets);
    const double install = timeInstaller(self, work.path(), settings, addons);
    std::vector<double> lists, uninstalls;
    for (int r = 0; r < kRepetitions; ++r) {
      lists.push_back(timeInstaller(self, work.path(), settings, {}, {QStringLiteral("--list")}));
      uninstalls.push_back(
          timeInstaller(self, work.path(), settings, {},
                        {QStringLiteral("--uninstall"), QStringLiteral("addon%1.zip").arg(10100 + r * 97)}));
    }
    for (const QString& folder : QStringList{local} + nets) QDir(folder).removeRecursively();
    out << "installed add-ons (vorlund-install, 2,000 small add-ons in a local and two network folders)\n";
    out << QStringLiteral(
               "  installing them all (one run, three folders) %1 s   --list of the three folders %2 s   "
               "--uninstall of one from all three %3 s\n\n")
               .arg(install, 0, 'f', 2)
               .arg(median(lists), 0, 'f', 3)
               .arg(median(uninstalls), 0, 'f', 3);
    out.flush();
  }

  listCostSection(self, root, out);

  // Durability: in Delete mode what an archive installed is put on the disk (syncfs) before the
  // archive is deleted. The same archives, copied afresh each time, with vorlund-install.
  {
    const QString copies = root.filePath(QStringLiteral("addons-delete"));
    const QString game = root.filePath(QStringLiteral("delete-out"));
    std::vector<double> deleting;
    for (int r = 0; r < kRepetitions; ++r) {
      QDir(copies).removeRecursively();
      run(QStringLiteral("cp"), {QStringLiteral("-r"), root.filePath(QStringLiteral("addons")), copies});
      emptyGameFolder(game);
      const QString settings = writeInstallerSettings(work.path(), game, "Delete");
      run(QStringLiteral("sync"), {});
      deleting.push_back(timeInstaller(self, work.path(), settings, copies));
    }
    emptyFolder(game);
    out << "durable Delete mode (vorlund-install, add-on set)\n";
    out << QStringLiteral("  delete %1 s   do nothing %2 s   cost of putting it on the disk first %3 s\n\n")
               .arg(median(deleting), 0, 'f', 3)
               .arg(cli, 0, 'f', 3)
               .arg(median(deleting) - cli, 0, 'f', 3);
    out.flush();
  }

  // Same-type set.
  out << "same-type set (8 KiB textures, one archive)\n";
  out << "      k   ours us/entry   vorlund-install us/entry   unzip us/entry   ours/unzip   "
         "ours/vorlund-install"
         "   (ours: the window, button to summary)\n";
  for (int k : {250, 500, 1000, 2000}) {
    const Timings t =
        installAll(self, root.filePath(QStringLiteral("same%1").arg(k)), work.path(), false, windowFlags);
    const double o = median(t.ours) / k * 1e6, c = median(t.cli) / k * 1e6, u = median(t.unzip) / k * 1e6;
    out << QStringLiteral("  %1   %2   %3   %4   %5   %6\n")
               .arg(k, 5)
               .arg(o, 13, 'f', 1)
               .arg(c, 24, 'f', 1)
               .arg(u, 14, 'f', 1)
               .arg(o / u, 10, 'f', 2)
               .arg(o / c, 20, 'f', 2);
    out.flush();
  }
  out << "  (targets: flat in k; at k = 2000 ours/unzip <= 0.80 and ours/vorlund-install <= 1.2)\n\n";

  // Big entry.
  std::vector<double> bigTimes;
  double bigRss = 0;
  const QString bigOut = root.filePath(QStringLiteral("bigout"));
  for (int r = 0; r < kRepetitions; ++r) {
    emptyGameFolder(bigOut);
    const Outcome o =
        run(self, QStringList{QStringLiteral("install"), root.filePath(QStringLiteral("big")), bigOut} +
                      windowFlags);
    bigTimes.push_back(field(o.output, QStringLiteral("seconds")));
    bigRss = std::max(bigRss, field(o.output, QStringLiteral("rss_kb")));
  }
  emptyFolder(bigOut);
  out << "big entry (1.5 GB map, the window)\n";
  out << QStringLiteral("  throughput %1 MB/s   peak RSS of the window %2 MiB   (target <= 64 MiB)\n\n")
             .arg(bigBytes / 1e6 / median(bigTimes), 0, 'f', 0)
             .arg(bigRss / 1024.0, 0, 'f', 1);
  out.flush();

  // File list re-read.
  std::vector<double> firsts, ticks;
  for (int r = 0; r < kRepetitions; ++r) {
    const Outcome o = run(self, {QStringLiteral("refresh"), root.filePath(QStringLiteral("refresh"))});
    firsts.push_back(field(o.output, QStringLiteral("first_ms")));
    ticks.push_back(field(o.output, QStringLiteral("tick_ms")));
  }
  out << "File1 with 10,000 files\n";
  out << QStringLiteral("  first read %1 ms   timer re-read %2 ms   (target <= 20 ms)\n\n")
             .arg(median(firsts), 0, 'f', 2)
             .arg(median(ticks), 0, 'f', 2);

  // Start-up.
  QFile ini(root.filePath(QStringLiteral("program/vorlund.ini")));
  ini.open(QIODevice::WriteOnly);
  ini.write("[Zip Folder]\npath=" + QFile::encodeName(root.filePath(QStringLiteral("program/src"))) +
            "\n[Program Settings]\nLocal Install=True\n");
  ini.close();
  std::vector<double> startups;
  for (int r = 0; r < kRepetitions; ++r) {
    const int64_t before = monotonicNs();
    const Outcome o = run(self, {QStringLiteral("startup"), root.filePath(QStringLiteral("program"))});
    startups.push_back((field(o.output, QStringLiteral("idle_ns")) - before) / 1e6);
  }
  out << "start-up to idle main window (3 s splash wait excluded)\n";
  out << QStringLiteral("  %1 ms\n\n").arg(median(startups), 0, 'f', 1);
  out.flush();

  // The window while a run pauses and plays its cues.
  const QString cueSource = root.filePath(QStringLiteral("cues"));
  QDir().mkpath(cueSource);
  Corpus::writeAddOnSet(cueSource, 3, kSeed);
  const QString cueGame = root.filePath(QStringLiteral("cuegame"));
  std::vector<double> stalls, cueRuns;
  for (int r = 0; r < 3; ++r) {
    emptyGameFolder(cueGame);
    const Outcome o = run(self, QStringList{QStringLiteral("stall"), cueSource, cueGame} + windowFlags);
    stalls.push_back(field(o.output, QStringLiteral("stall_ms")));
    cueRuns.push_back(field(o.output, QStringLiteral("seconds")));
  }
  out << "window during a run of 3 archives with its pauses and sound cues (Do Nothing)\n";
  out << QStringLiteral("  run %1 s   longest the window did not answer %2 ms   (target <= 300 ms)\n")
             .arg(median(cueRuns), 0, 'f', 2)
             .arg(median(stalls), 0, 'f', 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do: the window child is measured as the program runs.
  ProcessMemory::keepFreedBuffers();
  readTimeZoneOnce();
  // A window child with --x shows on the benchmark's X server, under its window manager.
  const bool onX =
      std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--x") == 0; });
  if (onX) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", qgetenv("VORLUND_BENCH_DISPLAY"));
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qputenv("SDL_AUDIODRIVER", "dummy");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QByteArray runtime = "/tmp/vorlund-bench-runtime-" + QByteArray::number(getuid());
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
  }
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == QLatin1String("install")) {
    const qsizetype move = args.indexOf(QStringLiteral("--move"));
    return installChild(args[2], args[3], args.contains(QStringLiteral("--paced")),
                        move > 0 ? args.value(move + 1) : QString());
  }
  if (args.size() >= 3 && args[1] == QLatin1String("refresh")) return refreshChild(args[2]);
  if (args.size() >= 4 && args[1] == QLatin1String("stall")) return stallChild(args[2], args[3]);
  if (args.size() >= 3 && args[1] == QLatin1String("startup")) return startupChild(args[2]);
  if (args.size() >= 3 && args[1] == QLatin1String("inflate")) return inflateChild(args[2]);
  if (args.size() >= 3 && args[1] == QLatin1String("lists")) {
    QDir().mkpath(args[2]);
    QTextStream out(stdout);
    listCostSection(QCoreApplication::applicationFilePath(), QDir(args[2]), out);
    return 0;
  }
  if (args.size() >= 3 && args[1] == QLatin1String("packages")) {
    // The package check's section alone, on the add-on set made in the folder given.
    const QDir root(args[2]);
    QDir().mkpath(root.filePath(QStringLiteral("work")));
    if (!root.exists(QStringLiteral("addons")) && QDir().mkpath(root.filePath(QStringLiteral("addons"))))
      Corpus::writeAddOnSet(root.filePath(QStringLiteral("addons")), 40, kSeed);
    QTextStream out(stdout);
    packageCheckSection(QCoreApplication::applicationFilePath(), root, root.filePath(QStringLiteral("work")),
                        out);
    return 0;
  }
  if (args.size() >= 3 && args[1] == QLatin1String("servers")) {
    // The SSH servers' section alone, on the add-on set made in the folder given.
    const QDir root(args[2]);
    QDir().mkpath(root.filePath(QStringLiteral("work")));
    if (!root.exists(QStringLiteral("addons")) && QDir().mkpath(root.filePath(QStringLiteral("addons"))))
      Corpus::writeAddOnSet(root.filePath(QStringLiteral("addons")), 40, kSeed);
    QTextStream out(stdout);
    measureServers(QCoreApplication::applicationFilePath(), root.filePath(QStringLiteral("work")),
                   root.filePath(QStringLiteral("addons")), root.filePath(QStringLiteral("local")), out);
    return 0;
  }
  if (args.size() >= 3 && args[1] == QLatin1String("corpus")) {
    QDir().mkpath(args[2]);
    if (args.size() >= 4 && args[3] == QLatin1String("real")) {
      const Corpus::RealFileSet real = Corpus::writeRealFileSet(args[2], 40, kSeed);
      std::printf("%llu bytes\n", static_cast<unsigned long long>(real.bytes));
      return 0;
    }
    if (args.size() >= 4 && args[3] == QLatin1String("small")) {
      Corpus::writeSmallAddons(args[2], 2000, kSeed);  // the ledger section's add-ons
      return 0;
    }
    if (args.size() >= 4) {
      const int count = args[3].toInt();  // the very archive the benchmark makes for that count
      Corpus::writeSameTypeArchive(QDir(args[2]).filePath(QStringLiteral("textures.zip")), count,
                                   kSeed + count);
      return 0;
    }
    std::printf("%llu bytes\n", static_cast<unsigned long long>(Corpus::writeAddOnSet(args[2], 40, kSeed)));
    return 0;
  }
  return driver(QCoreApplication::applicationFilePath());
}
