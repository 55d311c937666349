// A network game folder and an archive folder on file systems of their own (a tmpfs mounted in the
// tests' own namespace): what crosses a file system is copied whole, and nothing is lost.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include "engine/install/install_run.h"
#include "engine/install/run_settings.h"
#include "engine/run_fixture.h"
#include "engine/settings/archive_mode.h"
#include "support/zip_builder.h"

namespace {

// A tmpfs over a folder for the test's life.
class Tmpfs {
 public:
  explicit Tmpfs(const QString& folder) : folder_(QFile::encodeName(folder)) {
    mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=32m") == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  QByteArray folder_;
  bool mounted_ = false;
};

using SecondFileSystemTest = RunFolderTest;

TEST_F(SecondFileSystemTest, ANetworkFolderAndAnArchiveFolderOnOtherFileSystemsGetEverythingWhole) {
  const Tmpfs share(net()), archives(path(QStringLiteral("archive")));
  if (!share.mounted() || !archives.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted (neither root nor a user namespace)";
  ASSERT_TRUE(QDir().mkpath(net() + QStringLiteral("/Maps")));
  const QByteArray big(3 * 1024 * 1024 + 17, 'M');
  writeZip(path(QStringLiteral("source/a.zip")), {{"DM-Big.unr", big}, {"Small.utx", "small"}});
  writeZip(path(QStringLiteral("source/b.zip")), {entry("DM-B.unr")});
  RecordingObserver observer;
  InstallRun(settings(ArchiveMode::Move, true), SessionTotals{}, observer).run();
  EXPECT_FALSE(observer.events.join('|').contains(QLatin1String("could not be installed")))
      << observer.events.join('|').toStdString();
  for (const QString& folder : {game(), net()}) {
    EXPECT_EQ(readFile(folder + QStringLiteral("/Maps/DM-Big.unr")), big) << folder.toStdString();
    EXPECT_EQ(readFile(folder + QStringLiteral("/Textures/Small.utx")), QByteArray("small"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Maps/DM-B.unr")));
  }
  EXPECT_EQ(QDir(path(QStringLiteral("archive"))).entryList(QDir::Files), (QStringList{"a.zip", "b.zip"}));
  EXPECT_EQ(QDir(path(QStringLiteral("source"))).entryList(QDir::Files), QStringList());
}

}  // namespace
