/*
 * Tests the one summary line RunTally gives at the end of a run. Each case replays a fixed series
 * of finished, leftInSource, kept and warning calls on a fresh tally. It then compares
 * summary(dryRun) with the expected text. The cases show that an archive finished in several
 * folders counts once, and that keeps, source leftovers and warnings get clauses of their own. A
 * dry run changes the wording to "would be installed".
 */
#include "engine/install/run_tally.h"

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <ostream>

namespace {

struct TallyCase {
  const char* label;
  // Replays the run's calls on the tally, in the order the run would make them.
  std::function<void(RunTally&)> events;
  bool dryRun;
  const char* summary;
};

void PrintTo(const TallyCase& c, std::ostream* out) { *out << c.label; }

const QString a = QStringLiteral("/src/a.zip"), b = QStringLiteral("/src/b.zip");

const TallyCase kCases[] = {
    {"nothing", [](RunTally&) {}, false, "Run ended: 0 archive(s) installed"},
    {"two archives, each in two folders",
     [](RunTally& t) {
       // Each archive finishes in two destinations, yet the summary says 2 installed, not 4.
       for (const QString& archive : {a, b}) {
         t.finished(archive, true);
         t.finished(archive, true);
       }
     },
     false, "Run ended: 2 archive(s) installed"},
    {"one failed in the second folder",
     [](RunTally& t) {
       t.finished(a, true);
       // A success in the first folder and a failure in the second count as left in the source,
       // not installed, so only b is counted as installed.
       t.finished(a, false);
       t.leftInSource(a);
       t.finished(b, true);
     },
     false, "Run ended: 1 archive(s) installed, 1 left in the source folder"},
    {"one kept by a version decision, with warnings",
     [](RunTally& t) {
       t.kept(a);
       t.finished(a, false);
       t.leftInSource(a);
       t.finished(b, true);
       t.warning();
       t.warning();
     },
     false, "Run ended: 1 archive(s) installed, 1 kept, 2 warning(s)"},
    {"installed, but its archive step failed",
     [](RunTally& t) {
       // With no failed finish, one archive is counted both as installed and as left in the
       // source.
       t.finished(a, true);
       t.leftInSource(a);
     },
     false, "Run ended: 1 archive(s) installed, 1 left in the source folder"},
    {"a dry run", [](RunTally& t) { t.finished(a, true); }, true,
     "Dry run ended: 1 archive(s) would be installed"},
};

class RunTallyTest : public ::testing::TestWithParam<TallyCase> {};

TEST_P(RunTallyTest, TheLastLineSaysWhatBecameOfEachArchiveOnce) {
  RunTally tally;
  GetParam().events(tally);
  EXPECT_EQ(tally.summary(GetParam().dryRun), QString::fromUtf8(GetParam().summary));
}

INSTANTIATE_TEST_SUITE_P(Runs, RunTallyTest, ::testing::ValuesIn(kCases));

}  // namespace
