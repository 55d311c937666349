#include "run_view/archive_routing.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ostream>

#include "engine/install/run_settings.h"
#include "main_window/main_window.h"
#include "platform/window_registry.h"
#include "report/statistics_window.h"
#include "session/session_state.h"
#include "settings/setup_window.h"
#include "support/session_fixture.h"

// How routing one archive shows in the windows: the type boxes, the session's counters, the setup
// window and the desktop. What routing does is tested on the engine alone (routing_table_test).
namespace {

class ArchiveRoutingTest : public SessionFixture {
 protected:
  // Routes one archive of the source folder into the local game folder.
  bool route(const QString& archive) { return UnzipModule::ExtractArchive(archive, game(), false); }
  static const SessionTotals& totals() { return win<Form3>().totals(); }
  QString box(QLineEdit* Form1::*member) { return (win<Form1>().*member)->text(); }
};

// Every row of the routing table: where the entry goes, what its box and its line show, and
// which counters it raises.
struct RowCase {
  const char* entry;
  const char* writtenAs;  // the file routing leaves in the game folder; empty for none
  QLineEdit* Form1::*box;
  const char* line;  // with GAME for the game folder
  int16_t SessionTotals::*counter;
  int filesUnzipped;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.entry; }

const RowCase kRows[] = {
    {"Maps/DM-Foo.UNR", "Maps/DM-Foo.UNR", &Form1::Text6, "maps/dm-foo.unr ----> GAME/Maps",
     &SessionTotals::maps, 0},
    {"Textures/Rock.UTX", "Textures/Rock.UTX", &Form1::Text7, "textures/rock.utx ----> GAME/Textures",
     &SessionTotals::textures, 1},
    {"theme.umx", "Music/theme.umx", &Form1::Text8, "theme.umx ----> GAME/Music", &SessionTotals::music, 1},
    {"boom.uax", "Sounds/boom.uax", &Form1::Text9, "boom.uax ----> GAME/Sounds", &SessionTotals::sounds, 1},
    {"System/Mod.u", "System/Mod.u", &Form1::Text10, "system/mod.u ----> GAME/System", &SessionTotals::system,
     1},
    {"voice.int", "System/voice.int", &Form1::Text12, "voice.int ----> GAME/System", &SessionTotals::voice,
     1},
    {"Mods/Thing.umod", "umod/Thing.umod", &Form1::Text11, "mods/thing.umodInstalled", &SessionTotals::umod,
     1},
};

class RoutingRowTest : public ArchiveRoutingTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RoutingRowTest, RoutesTheEntryByItsEnding) {
  const RowCase& c = GetParam();
  const QString archive = addArchive(QStringLiteral("pack.zip"), {entry(c.entry), entry("notes.dat")});
  ASSERT_TRUE(route(archive));

  QString expectedLine = QString::fromUtf8(c.line).replace(QStringLiteral("GAME"), game());
  const QStringList written = filesBelow(game());
  if (*c.writtenAs)
    EXPECT_EQ(written, QStringList{QString::fromUtf8(c.writtenAs)});
  else
    EXPECT_TRUE(written.isEmpty()) << written.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(statisticsLines(), QStringList{expectedLine});
  EXPECT_EQ(totals().*c.counter, 1);
  EXPECT_EQ(totals().filesUnzipped, c.filesUnzipped);
  const QString lower = QString::fromUtf8(c.entry).toLower();
  EXPECT_TRUE(box(c.box).startsWith(lower + QStringLiteral(" ----> "))) << box(c.box).toStdString();
  EXPECT_EQ(logLines(), QStringList{"pack.zip"});
}

INSTANTIATE_TEST_SUITE_P(Rows, RoutingRowTest, ::testing::ValuesIn(kRows));

TEST_F(ArchiveRoutingTest, TwoMapsAreBothWrittenCountedAndTheSecondIsShown) {
  const QString archive = addArchive(QStringLiteral("maps.zip"), {entry("DM-One.unr"), entry("DM-Two.unr")});
  ASSERT_TRUE(route(archive));
  EXPECT_EQ(filesBelow(game()), (QStringList{"Maps/DM-One.unr", "Maps/DM-Two.unr"}));
  EXPECT_EQ(statisticsLines().size(), 2);
  EXPECT_EQ(totals().maps, 2);
  EXPECT_EQ(totals().filesUnzipped, 0);
  EXPECT_EQ(box(&Form1::Text6), QStringLiteral("dm-two.unr ----> ") + game() + QStringLiteral("/Maps"));
}

TEST_F(ArchiveRoutingTest, GuardsEndRoutingBeforeTheArchiveIsOpened) {
  Form1& main = win<Form1>();
  main.Text6->setText(QStringLiteral("old"));

  EXPECT_TRUE(route(QString()));  // an empty archive path: the boxes are emptied, nothing else
  EXPECT_TRUE(main.Text6->text().isEmpty());
  EXPECT_TRUE(desk->events.isEmpty());

  EXPECT_TRUE(route(source() + QStringLiteral("/notes.txt")));  // not a zip: silent
  EXPECT_TRUE(desk->events.isEmpty());

  EXPECT_FALSE(UnzipModule::ExtractArchive(addArchive(QStringLiteral("pack.zip"), {entry("a.unr")}),
                                           QString(), false));
  EXPECT_EQ(desk->boxes(), QStringList{"Destination Path not found use Setup to Select folder "});
  EXPECT_TRUE(win<Form5>().Label3->text().isEmpty());
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

TEST_F(ArchiveRoutingTest, TextEntriesReachTheViewerOnlyWhenViewTextIsOn) {
  const QString archive = addArchive(QStringLiteral("pack.zip"), {entry("Docs/ReadMe.txt")});
  ASSERT_TRUE(route(archive));
  EXPECT_TRUE(desk->only(QStringLiteral("open:")).isEmpty());

  SessionState.ViewText = -1;
  ASSERT_TRUE(route(archive));
  const QStringList opened = desk->only(QStringLiteral("open:"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened.first().startsWith(QStringLiteral("open:ReadMe.txt|"))) << opened.first().toStdString();
  EXPECT_TRUE(filesBelow(game()).isEmpty());
}

}  // namespace
