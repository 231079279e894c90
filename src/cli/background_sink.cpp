#include "cli/background_sink.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "cli/signals.h"

namespace tinkra {

BackgroundSink::BackgroundSink(ByteSink& target, std::size_t block, std::size_t slots)
    : target_(&target), block_(std::max<std::size_t>(block, 1)),
      slot_count_(std::max<std::size_t>(slots, 2)),
      // Left unfilled, so that blocks never reached take no memory.
      bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(block_ * slot_count_)),
      sizes_(slot_count_, 0) {
  // The writer takes no signals: interrupts reach the converting thread,
  // which holds them back while the finished file takes its name.
  with_every_signal_blocked([this] { thread_ = std::thread([this] { run(); }); });
}

BackgroundSink::~BackgroundSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fill_ > 0 && !failed_) hand_over();
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool BackgroundSink::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (!take_block()) return false;
    const std::size_t n = std::min(size, block_ - fill_);
    std::memcpy(bytes_.get() + (tail_ % slot_count_) * block_ + fill_, bytes, n);
    bytes += n;
    size -= n;
    if (!fill(n)) return false;
  }
  return true;
}

std::uint8_t* BackgroundSink::lend(std::size_t& size) {
  size = 0;
  if (!take_block()) return nullptr;
  size = block_ - fill_;
  return bytes_.get() + (tail_ % slot_count_) * block_ + fill_;
}

bool BackgroundSink::commit_lent(std::size_t size) { return size == 0 || fill(size); }

bool BackgroundSink::take_block() {
  if (have_block_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (tail_ - head_ == slot_count_ && crew_ != nullptr) crew_->rest();
  written_.wait(lock, [this] { return tail_ - head_ < slot_count_ || failed_; });
  if (failed_) return false;
  // The block at tail_ is the converter's until tail_ moves past it.
  have_block_ = true;
  return true;
}

bool BackgroundSink::fill(std::size_t size) {
  fill_ += size;
  if (fill_ < block_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) return false;
  hand_over();
  if (writer_waiting_) {
    lock.unlock();
    queued_.notify_one();
  }
  return true;
}

void BackgroundSink::hand_over() {
  sizes_[tail_ % slot_count_] = fill_;
  ++tail_;
  fill_ = 0;
  have_block_ = false;
}

bool BackgroundSink::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (fill_ > 0 && !failed_) hand_over();
  queued_.notify_one();
  written_.wait(lock, [this] { return head_ == tail_ || failed_; });
  return !failed_;
}

int BackgroundSink::last_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_ ? error_ : target_->last_error();
}

void BackgroundSink::record_failure() {
  failed_ = true;
  error_ = target_->last_error();
}

bool BackgroundSink::rewind() { return drain() && target_->rewind(); }

bool BackgroundSink::finish() { return drain() && target_->finish(); }

void BackgroundSink::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer_waiting_ = true;
    queued_.wait(lock, [this] {
      return head_ != tail_ || stopping_;
    });
    writer_waiting_ = false;
    if (head_ == tail_) return;  // stopping, and everything written
    const std::size_t ready = tail_ - head_;
    lock.unlock();
    bool ok = true;
    for (std::size_t i = 0; i < ready && ok; ++i) {
      const std::size_t slot = (head_ + i) % slot_count_;
      ok = target_->write(bytes_.get() + slot * block_, sizes_[slot]);
    }
    lock.lock();
    if (!ok) {
      // The target is not touched again: its error is read here, on the
      // thread that wrote it, and handed over with the lock.
      record_failure();
      written_.notify_one();
      return;
    }
    head_ += ready;
    written_.notify_one();
  }
}

}  // namespace tinkra
