// The ServerPackages= lines of a server's ini kept with its add-ons: a package clients must download
// is added after the last line, an update of a versioned family replaces the old name where it
// stands, and every other byte of the ini stays as it was, whatever its encoding and line ends.

#include "engine/package/server_packages_edit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "support/qt_printers.h"

namespace {

TEST(ServerPackagesEditTest, AFamilyIsTheNameWithoutItsVersion) {
  const struct {
    const char* name;
    const char* family;
  } cases[] = {
      {"InstaGibPlus9", "InstaGibPlus"},
      {"InstaGibPlus_v11", "InstaGibPlus"},
      {"InstaGibPlusAssets_v2", "InstaGibPlusAssets"},
      {"MapVoteLA13", "MapVoteLA"},
      {"UTPureRC7E", "UTPure"},
      {"ACEv1_2", "ACE"},
      {"SoldierSkins", "SoldierSkins"},
      {"Botpack", "Botpack"},
  };
  // The family drops a trailing version: "9", "_v11", "_v2", "13", "RC7E" and "v1_2" in these
  // cases. Names with no such tail, such as "SoldierSkins", are their own family. A shared family
  // is what makes a new name replace an old line rather than add one.
  for (const auto& c : cases) EXPECT_EQ(ServerPackagesEdit::familyOf(c.name), QString(c.family)) << c.name;
}

// Small inis as admins keep them, each with what an install of `packages` (or their uninstall,
// `takeOut`) makes of it.
TEST(ServerPackagesEditTest, LinesAreAddedReplacedInPlaceOrTakenOutAndEveryOtherByteStays) {
  struct Case {
    const char* label;
    QByteArray before;
    QStringList packages;
    // When empty, plan or removal must return no changes and apply must give back the exact input
    // bytes.
    QByteArray after;  // empty: no change
    bool takeOut = false;
  };
  // The Latin-1 é byte and the CRLF ends check that bytes outside the edited lines survive apply
  // untouched.
  const QByteArray head = "[URL]\r\nMap=Index.unr\r\n[Engine.GameEngine]\r\nServerName=Caf\xe9 Frag\r\n";
  const QByteArray tail = "ServerActors=IpDrv.UdpBeacon\r\n[UWeb.WebServer]\r\nbEnabled=False\r\n";
  const Case cases[] = {
      {"added after the last line",
       head + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\n" + tail,
       {"MyMutator"},
       head + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\nServerPackages=MyMutator\r\n" +
           tail},
      {"an update replaces the old name where it stands",
       head +
           "ServerPackages=SoldierSkins\r\nServerPackages=InstaGibPlus9\r\nServerPackages=LadderFonts\r\n" +
           tail,
       {"InstaGibPlus_v11", "InstaGibPlusAssets_v2"},
       head +
           "ServerPackages=SoldierSkins\r\nServerPackages=InstaGibPlus_v11\r\nServerPackages=LadderFonts\r\n"
           "ServerPackages=InstaGibPlusAssets_v2\r\n" +
           tail},
      {"listed already, in another letter case",
       head + "ServerPackages=mymutator\r\n" + tail,
       {"MyMutator"},
       {}},
      {"no line yet: after the section's head",
       "[Engine.GameEngine]\nServerActors=IpDrv.UdpBeacon\n",
       {"MyMutator"},
       "[Engine.GameEngine]\nServerPackages=MyMutator\nServerActors=IpDrv.UdpBeacon\n"},
      {"no such section",
       "[URL]\nMap=Index.unr",
       {"MyMutator"},
       "[URL]\nMap=Index.unr\n\n[Engine.GameEngine]\nServerPackages=MyMutator\n"},
      {"a last line without its end",
       "[Engine.GameEngine]\r\nServerPackages=SoldierSkins",
       {"MyMutator"},
       "[Engine.GameEngine]\r\nServerPackages=SoldierSkins\r\nServerPackages=MyMutator\r\n"},
      {"lines of another section are not the server's",
       "[Other]\nServerPackages=InstaGibPlus9\n[Engine.GameEngine]\nServerPackages=SoldierSkins\n",
       {"InstaGibPlus_v11"},
       "[Other]\nServerPackages=InstaGibPlus9\n[Engine.GameEngine]\nServerPackages=SoldierSkins\n"
       "ServerPackages=InstaGibPlus_v11\n"},
      {"taken out with its line end",
       head +
           "ServerPackages=SoldierSkins\r\nServerPackages=instagibplus_v11\r\nServerPackages="
           "LadderFonts\r\n" +
           tail,
       {"InstaGibPlus_v11"},
       head + "ServerPackages=SoldierSkins\r\nServerPackages=LadderFonts\r\n" + tail,
       true},
      {"taken out as the last line, without its end",
       "[Engine.GameEngine]\nServerPackages=SoldierSkins\nServerPackages=MyMutator",
       {"MyMutator"},
       "[Engine.GameEngine]\nServerPackages=SoldierSkins\n",
       true},
      {"a line of another section or another key stays",
       "[Other]\nServerPackages=MyMutator\n[Engine.GameEngine]\nServerActors=MyMutator.Actor\n",
       {"MyMutator"},
       {},
       true},
  };
  for (const Case& c : cases) {
    // Changes are planned on the decoded text but applied to the original bytes. This is why the
    // encoding and line ends of before carry through to the result.
    const QString text = ServerPackagesEdit::textOf(c.before);
    const std::vector<ServerPackagesEdit::Change> changes =
        c.takeOut ? ServerPackagesEdit::removal(text, c.packages)
                  : ServerPackagesEdit::plan(text, c.packages);
    // No expected change must mean no planned change, so an ini is never rewritten just to keep it
    // the same.
    EXPECT_EQ(changes.empty(), c.after.isEmpty()) << c.label;
    EXPECT_EQ(ServerPackagesEdit::apply(c.before, changes), c.after.isEmpty() ? c.before : c.after)
        << c.label;
  }
}

// An ini written in UTF-16 keeps its byte-order mark, its units and its line ends.
TEST(ServerPackagesEditTest, AUtf16IniStaysUtf16) {
  const auto utf16 = [](const QString& text) {
    // Builds little-endian UTF-16 with the FF FE mark, writing the low byte and then the high byte
    // of each QChar. This only covers characters that fit in one unit, such as Ω.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
      bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return bytes;
  };
  const QByteArray before =
      utf16(QStringLiteral("[Engine.GameEngine]\r\nServerName=Ω\r\nServerPackages=MapVoteLA12\r\n"));
  const std::vector<ServerPackagesEdit::Change> changes =
      ServerPackagesEdit::plan(ServerPackagesEdit::textOf(before), {QStringLiteral("MapVoteLA13")});
  // MapVoteLA13 is in the same family as MapVoteLA12, so the plan holds a single replacement and
  // adds nothing.
  ASSERT_EQ(changes.size(), 1u);
  // describe shows the old line, its line number counted from 1, and the line that replaces it.
  EXPECT_EQ(ServerPackagesEdit::describe(changes[0]),
            QStringLiteral("ServerPackages=MapVoteLA12 (line 3) -> ServerPackages=MapVoteLA13"));
  EXPECT_EQ(ServerPackagesEdit::apply(before, changes),
            utf16(QStringLiteral("[Engine.GameEngine]\r\nServerName=Ω\r\nServerPackages=MapVoteLA13\r\n")));
}

}  // namespace
