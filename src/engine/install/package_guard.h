#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/install/install_transaction.h"
#include "engine/package/package_search.h"
#include "engine/package/server_packages_edit.h"
#include "engine/package/unreal_package.h"

// What the Unreal packages of an archive mean for the run's destinations (a client and its
// servers), read before the archive gets its names anywhere. One decision for every destination:
// an archive that would replace a package by one of another GUID, or add a package under a name
// another package already has, in any destination is kept out of all of them (unless the user
// allows version changes), so a run never leaves a client and a server on different versions.
// What the installed packages need is judged once the run is over, against what the run
// installed: an archive's textures may come in the archive after it. Packages are found as the
// game finds them (PackageSearch); what the run installs (or, in a dry run, would install) counts
// as there from then on.
class PackageGuard {
 public:
  // A package file an archive brings, as read (or found unreadable, and why).
  struct ReadFile {
    QString relativePath;  // below the destination ("Maps/DM-Foo.unr")
    std::optional<UnrealPackage> package;
    QString why;
  };
  struct Verdict {
    QString keep;        // why the archive is kept out of every destination, or nothing
    QString unreadable;  // a file that says it is a package but cannot be read: why it is kept
  };

  // A destination of the run: its path as the user knows it, and where it is read (its held folder);
  // a server's (a network folder) keeps ServerPackages lines for its clients.
  // `ini` is the one the game there reads its search paths from when not its own (a client's
  // preference ini).
  void addDestination(const QString& shown, const QString& root, bool server = false,
                      const QString& ini = QString());
  // Reads the package files among staged files.
  static std::vector<ReadFile> readStaged(const std::vector<InstallTransaction::StagedFile>& files);

  // Whether a kept archive's `why` is a decision about package versions, which the user may
  // allow (rather than a package that cannot be read).
  static bool isVersionDecision(const QString& why);
  // The decision for an archive's packages, the same whichever destination asks.
  Verdict judge(const std::vector<ReadFile>& files, bool allowVersionChange);
  // The archive's packages are now (in a dry run: would now be) in the destination `shown`.
  void installed(const std::vector<ReadFile>& files, const QString& shown, const QString& archive);
  // What the packages the run installed need and their destination lacks, one line for all
  // destinations that lack the same: "DM-Bond.unr (DM-Bond.zip) needs 007Tex, found neither in
  // the run nor in /home/me/ut"; then the objects they import that the package the game loads
  // under that name there does not export: "DM-Foo.unr (foo.zip) imports FooTex.Wall.Brick, which
  // FooTex.utx in /srv/ut does not export: the server would fail to load DM-Foo". Each said once.
  QStringList missingNeeds();
  // For each server, the code packages the run installed there that its clients download (each
  // allows download and is not server-side only), and the ini the game reads there, whose
  // ServerPackages lines must name them. Each handed out once.
  struct ServerPackages {
    QString shown;
    QString root;
    QString ini;  // below root ("System64/UnrealTournament.ini")
    struct Package {
      QString fileName;  // "InstaGibPlus_v11.u"
      QString archive;   // the path of the archive that brought it
    };
    std::vector<Package> packages;
  };
  std::vector<ServerPackages> takeServerPackages();
  // What `server`'s ini would need, read only: "igp.zip brings InstaGibPlus_v11.u, which clients
  // download; /srv/ut/System64/UnrealTournament.ini would need ServerPackages=InstaGibPlus9
  // (line 57) -> ServerPackages=InstaGibPlus_v11" (`verb` in place of "would need"), and where
  // else the server's files name the version it replaces.
  // Where a map vote writes the server's ServerPackages itself, its config is named instead.
  static QStringList advice(const ServerPackages& server, const QString& verb);
  // The same for every change made: "igp.zip brings …; /srv/ut/System/UnrealTournament.ini:
  // ServerPackages=InstaGibPlus9 (line 2) -> ServerPackages=InstaGibPlus_v11".
  static QString changeLine(const ServerPackages& server, const ServerPackagesEdit::Change& change,
                            const QString& verb);

 private:
  // A package file of a destination, read the first time it is asked for.
  struct Held {
    QString relativePath;
    QString path;  // empty for one the run installed (it is known)
    bool read = false;
    std::shared_ptr<const UnrealPackage> package;  // none when it cannot be read
  };
  struct Needing {
    QString fileName;
    QString archive;
    std::shared_ptr<const UnrealPackage> package;
  };
  struct Destination {
    QString shown;
    QString root;
    QString ini;  // given; empty for the folder's own
    bool listed = false;
    QHash<QString, std::vector<Held>> packages;  // name key -> files of that name, in search order
    std::vector<Needing> needing;                // packages the run installed here
    bool server = false;
    std::vector<ServerPackages::Package> downloaded;  // server: code packages its clients fetch
  };
  Destination* find(const QString& shown);
  static QStringList overrideAdvice(const ServerPackages& server, const ServerPackagesEdit::Override& vote);
  QHash<QString, std::vector<Held>>& packagesOf(Destination& destination);
  static const UnrealPackage* packageOf(Held& held);
  static std::optional<std::array<uint8_t, 16>> guidOf(Held& held);
  // The lines of missingNeeds(), each with the destinations it holds for.
  using Said = std::vector<std::pair<QString, QStringList>>;
  static void sayFor(Said& said, const QString& line, const QString& destination);
  Said lackedPackages();
  QStringList unexportedImports();

  std::vector<std::unique_ptr<Destination>> destinations_;
};
