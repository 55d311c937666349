// Installs that know their packages: what a package needs and finds nowhere is named (and the
// archive goes in), and an archive that would change the version (GUID) of a package already
// there is kept, unless the user allows it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/package/unreal_package.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/package_builder.h"
#include "support/zip_builder.h"

namespace {

class PackageGuardTest : public RunFolderTest {
 protected:
  void SetUp() override {
    RunFolderTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(game() + "/System"));
    writePackage(game() + "/System/Core.u", {}, 1);
    writePackage(game() + "/System/Engine.u", {"Core"}, 2);
  }
  struct Outcome {
    QStringList events;
    bool stayed;
  };
  Outcome install(const QString& archive, const std::vector<ZipEntry>& entries, bool allow = false) {
    writeZip(path("source/") + archive, entries);
    RunSettings s = settings(ArchiveMode::Delete, false);
    s.allowPackageVersionChange = allow;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    return {observer.events, QFile::exists(path("source/") + archive)};
  }
};

ZipEntry package(const char* name, const QStringList& needs, uint8_t guid) {
  return {name, packageBytes(QString::fromUtf8(name).section('.', 0, 0), needs, guid)};
}

TEST_F(PackageGuardTest, NeedsFoundNowhereAreNamedAndTheArchiveGoesInAllTheSame) {
  const Outcome missing = install(
      "dm-x.zip",
      {package("DM-X.unr", {"Engine", "XTex", "Botpack", "UWindow"}, 9), package("XTex.utx", {"Core"}, 10)});
  EXPECT_FALSE(missing.stayed);
  EXPECT_TRUE(QFile::exists(game() + "/Maps/DM-X.unr"));
  EXPECT_EQ(
      missing.events.filter(" needs "),
      QStringList{"line:DM-X.unr needs Botpack, UWindow, found neither in the archive nor in " + game()});

  // A set that is whole with what the destination now holds says nothing.
  const Outcome whole =
      install("dm-y.zip", {package("DM-Y.unr", {"Engine", "XTex", "YTex"}, 11), package("YTex.utx", {}, 12)});
  EXPECT_FALSE(whole.stayed);
  EXPECT_EQ(whole.events.filter(" needs "), QStringList());
}

TEST_F(PackageGuardTest, APackageOfAnotherGuidIsKeptOutUnlessAllowedAndTheSameGuidReplaces) {
  const QByteArray engine = readFile(game() + "/System/Engine.u");
  const Outcome other = install("patch.zip", {package("Engine.u", {"Core", "Render"}, 77)});
  EXPECT_TRUE(other.stayed);
  EXPECT_EQ(readFile(game() + "/System/Engine.u"), engine);
  const QString kept = QStringLiteral(
      "patch.zip kept: it would replace System/Engine.u by a package with another GUID; players and servers "
      "holding "
      "the old one could no longer play together");
  EXPECT_TRUE(other.events.contains("message:" + kept)) << other.events.join('|').toStdString();
  EXPECT_TRUE(other.events.contains("line:" + kept));
  QFile::remove(path("source/patch.zip"));

  // Another build of the same package (same GUID) replaces it, as patches ship.
  const Outcome same = install("build.zip", {package("Engine.u", {"Core", "Render"}, 2)});
  EXPECT_FALSE(same.stayed);
  EXPECT_NE(readFile(game() + "/System/Engine.u"), engine);

  // Allowed by the user, another GUID replaces too.
  EXPECT_FALSE(install("allowed.zip", {package("Engine.u", {"Core"}, 78)}, true).stayed);
  // A file there that is no readable package may be replaced.
  writeFile(game() + "/System/Broken.u", "not a package");
  EXPECT_FALSE(install("fix.zip", {package("Broken.u", {"Core"}, 5)}).stayed);
}

}  // namespace

namespace {

// A package that declares more imports than any real one has (its file large enough to hold
// them, which zeros make small in a zip) is not read into memory: its archive is kept with one
// line, and the archive after it goes in. A dry run, which reads packages as they stream by and
// writes nothing, says the same.
TEST_F(PackageGuardTest, AHostilePackageKeepsItsArchiveAndTheNextOneGoesIn) {
  QByteArray hostile = packageBytes(QStringLiteral("DM-Evil"), {}, 9);
  const auto put32At = [&hostile](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) hostile[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put32At(28, static_cast<uint32_t>(UnrealPackage::kMaxImports) + 1);
  hostile.append(QByteArray(8 * 1024 * 1024, '\0'));
  for (const bool dryRun : {true, false}) {
    writeZip(path("source/a.zip"), {{"DM-Evil.unr", hostile}});
    writeZip(path("source/b.zip"), {package("DM-Fine.unr", {"Engine"}, 5)});
    RunSettings s = settings(ArchiveMode::Delete, false);
    s.dryRun = dryRun;
    RecordingObserver observer;
    InstallRun(s, SessionTotals{}, observer).run();
    EXPECT_TRUE(QFile::exists(path("source/a.zip"))) << dryRun;
    EXPECT_FALSE(QFile::exists(game() + "/Maps/DM-Evil.unr")) << dryRun;
    EXPECT_EQ(QFile::exists(game() + "/Maps/DM-Fine.unr"), !dryRun);
    EXPECT_EQ(QFile::exists(path("source/b.zip")), dryRun);
    EXPECT_EQ(
        observer.only("line:a.zip kept: "),
        QStringList{"it would install Maps/DM-Evil.unr, which is not a readable package (too large a table)"})
        << dryRun << observer.events.join('|').toStdString();
  }
}

}  // namespace
