/*
 * Collects candidate game folders from the files launchers leave behind into one list. Each search
 * function reads files through textOf, parses paths out of them and passes each path, with words
 * naming where it came from, to the Offer that find() builds. That Offer drops paths
 * GameLayout::whyNotAGame rejects, resolves links, and merges offers of one real folder into a
 * single entry with several sources, so no search function checks or deduplicates anything itself.
 */
#include "engine/install/game_search.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1Char>
#include <QLatin1String>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/files/bounded_read.h"
#include "engine/package/game_layout.h"

namespace GameSearch {
namespace {

// Files of launchers are small; a larger one is not theirs.
constexpr int64_t kLauncherFileLimit = 16 * 1024 * 1024;
// Steam's id of Unreal Tournament: Game of the Year Edition.
const char* const kSteamAppId = "13240";

// A candidate folder and where word of it came from.
using Offer = std::function<void(const QString& folder, const QString& source)>;

QString textOf(const QString& path) {
  // When readBounded yields no bytes the text is empty, and every parser below then finds nothing
  // in it.
  const BoundedRead read = readBounded(path, kLauncherFileLimit);
  return read.bytes ? QString::fromUtf8(*read.bytes) : QString();
}

// The values of `key` in a Valve key-value file ("path"  "/games/Steam").
QStringList vdfValues(const QString& text, const QString& key) {
  QStringList values;
  // Matches a quoted key, whitespace, then a quoted value in which each backslash escape is taken
  // whole; the key is escaped for the pattern and matched in any letter case, and every occurrence
  // counts, so a file listing several libraries yields each path.
  const QRegularExpression pattern(
      QStringLiteral("\"%1\"\\s+\"((?:[^\"\\\\]|\\\\.)*)\"").arg(QRegularExpression::escape(key)),
      QRegularExpression::CaseInsensitiveOption);
  for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
    QString value = match.captured(1);
    // Only doubled backslashes are undone; any other escape stays as written.
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    values << value;
  }
  return values;
}

// Steam: each root's libraries, each library's manifest of the game, its install folder and the
// native builds some tools place inside it.
void searchSteam(const Places& places, const Offer& offer) {
  const QStringList roots = {
      places.dataHome + QStringLiteral("/Steam"),
      places.home + QStringLiteral("/.steam/steam"),
      places.home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"),
      places.home + QStringLiteral("/snap/steam/common/.local/share/Steam"),
  };
  for (const QString& root : roots) {
    const QString vdf = root + QStringLiteral("/steamapps/libraryfolders.vdf");
    QStringList libraries = vdfValues(textOf(vdf), QStringLiteral("path"));
    // The root holds a library of its own, searched first; when the list names it too, find()
    // merges the two offers.
    libraries.prepend(root);
    for (const QString& library : libraries) {
      const QString manifest =
          library + QStringLiteral("/steamapps/appmanifest_%1.acf").arg(QLatin1String(kSteamAppId));
      const QStringList installDirs = vdfValues(textOf(manifest), QStringLiteral("installdir"));
      for (const QString& installDir : installDirs) {
        // An empty name, or one holding a slash, would not name a folder directly inside
        // steamapps/common, so it is skipped.
        if (installDir.isEmpty() || installDir.contains(QLatin1Char('/'))) continue;
        const QString folder = library + QStringLiteral("/steamapps/common/") + installDir;
        const QString source = QStringLiteral("Steam (") + manifest + QLatin1Char(')');
        offer(folder, source);
        // Subfolders of the install folder named linuxdata-469… are offered as candidates of their
        // own, with the same source.
        for (const QString& native :
             QDir(folder).entryList({QStringLiteral("linuxdata-469*")}, QDir::Dirs | QDir::NoDotAndDotDot))
          offer(folder + QLatin1Char('/') + native, source);
      }
    }
  }
}

// The program a desktop entry's Exec= line starts: its first word, quoted or not, past an `env`
// and the variables it sets.
QString programOfExec(const QString& entryText) {
  // With MultilineOption, ^ and $ match at each line, so this finds the first line starting with
  // Exec= wherever it lies in the entry; both patterns are static and built once.
  static const QRegularExpression exec(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption);
  static const QRegularExpression word(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
  const QRegularExpressionMatch line = exec.match(entryText);
  if (!line.hasMatch()) return {};
  bool afterEnv = false;
  for (const QRegularExpressionMatch& match : word.globalMatch(line.captured(1))) {
    // A quoted word comes without its quotes, a bare word as it stands.
    const QString token = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!afterEnv && token == QLatin1String("env")) {
      afterEnv = true;
      continue;
    }
    // Example: for Exec=env WINEDEBUG=-all "/opt/ut/System/ut-bin" %U, env is passed,
    // WINEDEBUG=-all is skipped for its '=', and /opt/ut/System/ut-bin is returned. Without a
    // leading env the first word is returned whatever it holds.
    if (afterEnv && (token.contains(QLatin1Char('=')) || token.startsWith(QLatin1Char('-')))) continue;
    return token;
  }
  return {};
}

// The community installer: its own folder, and the programs its desktop entries start.
void searchInstaller(const Places& places, const Offer& offer) {
  offer(places.dataHome + QStringLiteral("/OldUnreal/UnrealTournament"),
        QStringLiteral("the community installer's folder"));
  const QString applications = places.dataHome + QStringLiteral("/applications");
  for (const QString& name : QDir(applications).entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
    const QString entry = applications + QLatin1Char('/') + name;
    const QString program = programOfExec(textOf(entry));
    // Only an absolute path places the program in a folder; a bare program name is skipped.
    if (!program.startsWith(QLatin1Char('/'))) continue;
    // The program lies in the game's System folder (or one of its builds'), or in the game folder.
    QDir folder = QFileInfo(program).absoluteDir();
    // Offers the program's folder and the one above it: for /opt/ut/System/ut-bin that is
    // /opt/ut/System, then /opt/ut, and find() keeps whichever is a game folder. At the
    // file-system root cdUp fails and the loop stops.
    for (int up = 0; up < 2; ++up) {
      offer(folder.path(), QStringLiteral("the desktop entry ") + entry);
      if (!folder.cdUp()) break;
    }
  }
}

// Lutris keeps its games in an SQLite database; it is only read, never locked for writing.
void searchLutris(const Places& places, const Offer& offer) {
  const QString database = places.dataHome + QStringLiteral("/lutris/pga.db");
  if (!QFileInfo(database).isFile()) return;
  sqlite3* db = nullptr;
  // The path is percent-encoded with '/' kept, so a space, '?' or '#' in it cannot break the URI;
  // mode=ro and the read-only flag both keep the database unwritten.
  const QByteArray uri = "file:" + QUrl::toPercentEncoding(database, "/") + "?mode=ro";
  if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
    // While the launcher holds a lock, a step waits up to 500 ms before failing, and a failed step
    // ends the loop below.
    sqlite3_busy_timeout(db, 500);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT directory FROM games WHERE directory IS NOT NULL", -1, &statement,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (text) offer(QString::fromUtf8(text), QStringLiteral("Lutris (") + database + QLatin1Char(')'));
      }
    }
    sqlite3_finalize(statement);
  }
  // Close runs even when opening failed, since SQLite may still hand back a handle then; finalize
  // and close on a null pointer do nothing.
  sqlite3_close(db);
}

// Every "install_path" of a Heroic list, wherever it lies in the document.
void installPathsIn(const QJsonValue& value, QStringList& paths) {
  // Walks the whole tree: a string under install_path is collected and not entered, while every
  // other value, including a non-string install_path, is searched below.
  if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) installPathsIn(item, paths);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it.key() == QLatin1String("install_path") && it.value().isString())
        paths << it.value().toString();
      else
        installPathsIn(it.value(), paths);
    }
  }
}

void searchHeroic(const Places& places, const Offer& offer) {
  const QStringList configs = {
      places.configHome + QStringLiteral("/heroic"),
      places.home + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic")};
  const QStringList lists = {QStringLiteral("/gog_store/installed.json"),
                             QStringLiteral("/legendaryConfig/legendary/installed.json"),
                             QStringLiteral("/sideload_apps/library.json")};
  for (const QString& config : configs)
    for (const QString& list : lists) {
      const QString file = config + list;
      QStringList paths;
      // A missing or unparsable file gives an empty document whose object() is empty, so it adds
      // no path; both config folders and all three lists are tried.
      installPathsIn(QJsonDocument::fromJson(textOf(file).toUtf8()).object(), paths);
      for (const QString& path : paths) offer(path, QStringLiteral("Heroic (") + file + QLatin1Char(')'));
    }
}

}  // namespace

Places Places::ofThisUser() {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  Places places;
  places.home = QDir::homePath();
  places.dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
  // An unset or relative XDG value is not used; the usual folder under home takes its place.
  if (!places.dataHome.startsWith(QLatin1Char('/')))
    places.dataHome = places.home + QStringLiteral("/.local/share");
  places.configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
  if (!places.configHome.startsWith(QLatin1Char('/')))
    places.configHome = places.home + QStringLiteral("/.config");
  return places;
}

std::vector<Found> find(const Places& places) {
  std::vector<Found> found;
  const Offer offer = [&found](const QString& folder, const QString& source) {
    // Empty paths and those GameLayout::whyNotAGame rejects are dropped before anything is kept.
    if (folder.isEmpty() || !GameLayout::whyNotAGame(folder).isEmpty()) return;
    // canonicalFilePath resolves links and dot parts, so ~/.steam/steam/… and the folder it links
    // to count as one game folder.
    const QString real = QFileInfo(folder).canonicalFilePath();
    // A folder found again keeps its place in the list and gains the new source once; the scan is
    // linear over what was found so far.
    for (Found& known : found)
      if (known.folder == real) {
        if (!known.sources.contains(source)) known.sources << source;
        return;
      }
    // Its builds are described from the resolved path.
    found.push_back({real, {source}, GameLayout::describe(GameLayout::buildsIn(real))});
  };
  // The order of the searches sets the order of the results and each folder's first source.
  searchInstaller(places, offer);
  searchSteam(places, offer);
  searchLutris(places, offer);
  searchHeroic(places, offer);
  return found;
}

}  // namespace GameSearch
