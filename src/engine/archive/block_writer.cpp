/*
 * Moves file bytes through a fixed pool of kBlocks blocks. The caller takes a block from free_,
 * fills it and queues it on full_. The writer thread takes it from full_, writes it to file_ with
 * the mutex released, and gives it back to free_. One mutex and one condition variable guard all
 * of this state. The first write error is kept in error_ and raised on the caller's next
 * freeBlock, submit or finish. The calls go begin, then freeBlock/submit pairs, then finish before
 * the next begin.
 */
#include "engine/archive/block_writer.h"

#include <QString>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/files/atomic_file.h"

BlockWriter::BlockWriter() {
  for (int i = 0; i < kBlocks; ++i) {
    // Left uninitialised, since every block is filled by the caller before the writer reads it.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    free_.push_back(blocks_.back().get());
  }
  writer_ = std::thread([this] { writeLoop(); });
}

BlockWriter::~BlockWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so the writer's wait cannot miss it; the writer still drains full_ before
    // it returns.
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void BlockWriter::begin(AtomicFile& file, const QString& target) {
  const std::lock_guard<std::mutex> lock(mutex_);
  file_ = &file;
  target_ = target;
  error_ = nullptr;
}

void BlockWriter::raiseError() {
  if (!error_) return;
  // Cleared before rethrowing, so one error is raised only once.
  std::exception_ptr error = std::exchange(error_, nullptr);
  std::rethrow_exception(error);
}

char* BlockWriter::freeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Wakes when a block is free or an error is stored; an error is raised before any block is
  // taken.
  changed_.wait(lock, [this] { return !free_.empty() || error_; });
  raiseError();
  char* block = free_.front();
  free_.pop_front();
  return block;
}

void BlockWriter::submit(char* block, size_t length) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error_) {
      // The block goes back to free_, so the pool keeps all kBlocks blocks for the next file.
      free_.push_back(block);
      raiseError();
    }
    full_.emplace_back(block, length);
  }
  changed_.notify_all();
}

void BlockWriter::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An error ends this wait early, even with blocks still queued.
  changed_.wait(lock, [this] { return (full_.empty() && writing_ == 0) || error_; });
  // After an error the blocks still queued are not written: they are taken back.
  for (const auto& [block, length] : full_) free_.push_back(block);
  full_.clear();
  // A block the writer took before the error may still be in flight, and file_ must not be cleared
  // under it.
  changed_.wait(lock, [this] { return writing_ == 0; });
  file_ = nullptr;
  raiseError();
}

void BlockWriter::writeLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (full_.empty()) return;  // stopping, nothing left to write
    const auto [block, length] = full_.front();
    full_.pop_front();
    ++writing_;
    // Copied under the lock, because begin may replace file_ and target_ once this file is
    // finished.
    AtomicFile* file = file_;
    const QString target = target_;
    // After an error, blocks are skipped but still returned to free_.
    const bool failed = error_ != nullptr;
    lock.unlock();
    std::exception_ptr error;
    if (!failed) {
      try {
        file->writeAll(block, length, target);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    // Only the first error is kept.
    if (error && !error_) error_ = error;
    free_.push_back(block);
    --writing_;
    changed_.notify_all();
  }
}
