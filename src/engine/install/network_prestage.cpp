#include "engine/install/network_prestage.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/files/file_operations.h"
#include "engine/install/destination_folder.h"
#include "engine/install/install_transaction.h"
#include "engine/numbered_error.h"

NetworkPrestage::NetworkPrestage(std::vector<const DestinationFolder*> networkFolders,
                                 const std::atomic<bool>& stopRequested,
                                 std::function<void(const QString&, const QString&)> beforeCopy)
    : folders_(std::move(networkFolders)),
      beforeCopy_(std::move(beforeCopy)),
      stopRequested_(stopRequested),
      worker_([this] { work(); }) {}

NetworkPrestage::~NetworkPrestage() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  worker_.join();
  // The copies never taken go with their transactions.
}

void NetworkPrestage::add(const QString& archive, std::vector<File> files) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({archive, std::move(files)});
  }
  changed_.notify_all();
}

std::optional<NetworkPrestage::Staged> NetworkPrestage::take(const QString& archive, const QString& folder) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto key = std::make_pair(archive, folder);
  const auto coming = [&] {
    if (busyWith_ == archive) return true;
    for (const Job& job : queue_)
      if (job.archive == archive) return true;
    return false;
  };
  changed_.wait(lock, [&] { return done_.count(key) > 0 || stopping_ || !coming(); });
  const auto found = done_.find(key);
  if (found == done_.end()) return std::nullopt;
  std::optional<Staged> staged = std::move(found->second);
  done_.erase(found);
  return staged;
}

void NetworkPrestage::finishQueued() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (queue_.empty() && busyWith_.isEmpty()); });
}

void NetworkPrestage::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busyWith_ = job.archive;
    lock.unlock();
    std::vector<std::optional<Staged>> copies;
    for (const DestinationFolder* folder : folders_) {
      if (beforeCopy_) beforeCopy_(job.archive, folder->path());
      copies.push_back(copy(*folder, job.files));
    }
    putOnDisk(copies);
    lock.lock();
    for (size_t i = 0; i < folders_.size(); ++i)
      done_.insert_or_assign(std::make_pair(job.archive, folders_[i]->path()), std::move(copies[i]));
    busyWith_.clear();
    changed_.notify_all();
  }
}

// Puts the copies of one archive on the disk: once for each file system they are on (network folders
// on one server share one), rather than once for each folder. A copy whose file system could not be
// synced is dropped.
void NetworkPrestage::putOnDisk(std::vector<std::optional<Staged>>& copies) {
  std::vector<QString> synced;  // a folder on each file system synced so far
  for (size_t i = 0; i < copies.size(); ++i) {
    if (!copies[i]) continue;
    const QString& root = folders_[i]->root();
    const bool done = std::any_of(synced.begin(), synced.end(), [&root](const QString& other) {
      return FileOperations::sameFileSystem(root, other);
    });
    try {
      if (!done) FileOperations::syncFileSystem(root);
      synced.push_back(root);
      copies[i]->transaction->markOnDisk();
    } catch (const NumberedError&) {
      copies[i].reset();
    }
  }
}

// The copies of one archive's files in one network folder, not yet on the disk; none when the
// folder is no longer the game folder the run started with, a folder a copy needs is missing, a
// local file changed since it was checked, or anything failed.
std::optional<NetworkPrestage::Staged> NetworkPrestage::copy(const DestinationFolder& folder,
                                                             const std::vector<File>& files) {
  Staged staged;
  if (!folder.whyNotUsable().isEmpty()) return std::nullopt;
  staged.transaction = std::make_unique<InstallTransaction>(folder, nullptr);
  try {
    for (const File& file : files) {
      if (stopRequested_.load() || !FileOperations::isUnchanged(file.localFile, file.identity))
        return std::nullopt;
      const InstallTransaction::Staged where = staged.transaction->stage(file.subfolder, file.name);
      FileOperations::copyInto(file.localFile, where.folder, where.stagedName, file.entry.size);
      // Changed while it was copied: the copy may hold some of both.
      if (!FileOperations::isUnchanged(file.localFile, file.identity)) return std::nullopt;
      staged.files.emplace(file.entry.index, std::make_pair(file, where));
    }
  } catch (const NumberedError&) {
    return std::nullopt;
  }
  return staged;
}
