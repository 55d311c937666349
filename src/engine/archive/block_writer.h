#pragma once

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class AtomicFile;

// Writes blocks of a file on a thread of its own while the caller makes the next ones (inflating
// an entry on one core, writing it on the other). A few fixed blocks travel between the two, so the
// memory it takes is bounded whatever the file's size.
class BlockWriter {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr int kBlocks = 4;

  BlockWriter();
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Starts a file: the blocks submitted from now on go to `file` (`target` names it in an error).
  void begin(AtomicFile& file, const QString& target);
  // A block to fill, once one is free.
  char* freeBlock();
  // Hands a filled block over to be written. Raises the writer's error, if it met one.
  void submit(char* block, size_t length);
  // Returns once every block submitted is written; raises the writer's error, if it met one.
  void finish();

 private:
  void writeLoop();
  void raiseError();

  std::vector<std::unique_ptr<char[]>> blocks_;  // filled by the caller before they are read
  std::deque<char*> free_;
  std::deque<std::pair<char*, size_t>> full_;
  int writing_ = 0;  // blocks taken by the writer and not yet given back
  AtomicFile* file_ = nullptr;
  QString target_;
  std::exception_ptr error_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};
