#include "cli/background_sink.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "cli/signals.h"

namespace tinkra {

BackgroundSink::BackgroundSink(ByteSink& target, std::size_t slots)
    : target_(&target), slots_(std::max<std::size_t>(slots, 2)),
      batch_(std::min(kBatch, slots_.size() / 2)) {
  // The writer takes no signals: interrupts reach the converting thread,
  // which holds them back while the finished file takes its name.
  with_every_signal_blocked([this] { thread_ = std::thread([this] { run(); }); });
}

BackgroundSink::~BackgroundSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool BackgroundSink::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::unique_lock<std::mutex> lock(mutex_);
  while (size > 0) {
    if (tail_ - head_ == slots_.size() && crew_ != nullptr) crew_->rest();
    written_.wait(lock, [this] { return tail_ - head_ < slots_.size() || failed_; });
    if (failed_) return false;
    // The free slots are the converter's until tail_ moves past them; a
    // write larger than one fills as many as it needs, a block each.
    const std::size_t first = tail_;
    const std::size_t free = slots_.size() - (tail_ - head_);
    lock.unlock();
    std::size_t filled = 0;
    for (; filled < free && size > 0; ++filled) {
      Slot& slot = slots_[(first + filled) % slots_.size()];
      const std::size_t n = std::min(size, FILEBUF_SIZE);
      std::memcpy(slot.bytes, bytes, n);
      slot.size = n;
      bytes += n;
      size -= n;
    }
    lock.lock();
    tail_ += filled;
    if (writer_waiting_ && tail_ - head_ >= batch_) {
      lock.unlock();
      queued_.notify_one();
      lock.lock();
    }
  }
  return true;
}

bool BackgroundSink::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  draining_ = true;
  queued_.notify_one();
  written_.wait(lock, [this] { return head_ == tail_ || failed_; });
  draining_ = false;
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
      return tail_ - head_ >= batch_ || stopping_ || (draining_ && head_ != tail_);
    });
    writer_waiting_ = false;
    if (head_ == tail_) return;  // stopping, and everything written
    const std::size_t ready = tail_ - head_;
    lock.unlock();
    bool ok = true;
    for (std::size_t i = 0; i < ready && ok; ++i) {
      const Slot& slot = slots_[(head_ + i) % slots_.size()];
      ok = target_->write(slot.bytes, slot.size);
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
