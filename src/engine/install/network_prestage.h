#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/archive/archive_reader.h"
#include "engine/install/install_transaction.h"

class DestinationFolder;

// Copies for the network passes, made while the local pass goes on. The files the local pass
// installed from a source archive are copied into every network folder on a thread of their own,
// under staged names nobody sees, and put on the disk; when a network pass comes to that archive
// it finds them ready and only has to name them. Until then nothing in a network folder changes
// but our hidden files (and a type folder a copy needs), and a copy goes only into a network folder
// that is still the game folder the run started with, through the run's handle on it. Copies that could not
// be made, or that no longer match when their turn comes, are dropped and made again in their turn,
// as without this.
//
// The disk is mostly idle while the local pass decompresses, so the copies cost little there; on
// its own turn the network pass would wait for every byte to be written.
class NetworkPrestage {
 public:
  // A file the local pass installed and checked, to be copied as `subfolder`/`name`.
  struct File {
    ArchiveEntry entry;  // the entry it came from
    QString localFile;
    struct stat identity;  // the local file as it was once named
    QString subfolder;     // "Maps" and the like
    QString name;          // as the archive names it
  };
  // The copies of one source archive in one network folder, staged in a transaction of their own.
  struct Staged {
    std::unique_ptr<InstallTransaction> transaction;
    std::map<uint64_t, std::pair<File, InstallTransaction::Staged>>
        files;  // entry index -> the file, where it is
  };

  // The run's network folders, which outlive this; `stopRequested` is the run's: once it is set, no
  // more copies are started. `beforeCopy`, when given, is called on the copying thread before each
  // archive's copies into a folder are begun (tests pause there).
  NetworkPrestage(std::vector<const DestinationFolder*> networkFolders,
                  const std::atomic<bool>& stopRequested,
                  std::function<void(const QString& archive, const QString& folder)> beforeCopy = {});
  ~NetworkPrestage();  // stops, and drops every copy not taken
  NetworkPrestage(const NetworkPrestage&) = delete;
  NetworkPrestage& operator=(const NetworkPrestage&) = delete;

  // Queues the copies of a source archive that the local pass installed whole.
  void add(const QString& archive, std::vector<File> files);
  // The copies of `archive` in `folder`, once made (waiting for them if they are being made); none
  // when they were never queued or could not be made.
  std::optional<Staged> take(const QString& archive, const QString& folder);
  // Returns once every copy queued so far is made (or given up): the network folders are left
  // alone from then on, until a network pass comes to them.
  void finishQueued();

 private:
  struct Job {
    QString archive;
    std::vector<File> files;
  };
  void work();
  std::optional<Staged> copy(const DestinationFolder& folder, const std::vector<File>& files);
  void putOnDisk(std::vector<std::optional<Staged>>& copies);

  const std::vector<const DestinationFolder*> folders_;
  const std::function<void(const QString&, const QString&)> beforeCopy_;
  const std::atomic<bool>& stopRequested_;
  std::deque<Job> queue_;
  std::map<std::pair<QString, QString>, std::optional<Staged>> done_;  // (archive, folder) -> copies
  QString busyWith_;                                                   // the archive being copied, if any
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};
