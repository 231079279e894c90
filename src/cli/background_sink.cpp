#include "cli/background_sink.h"

#include <csignal>
#include <cstring>

namespace tinkra {

BackgroundSink::BackgroundSink(ByteSink& target) : target_(&target) {
  // The writer takes no signals: interrupts reach the converting thread,
  // which holds them back while the finished file takes its name.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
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
  if (size > FILEBUF_SIZE) {
    return drain() && target_->write(data, size);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  written_.wait(lock, [this] { return tail_ - head_ < kSlots || failed_; });
  if (failed_) return false;
  Slot& slot = slots_[tail_ % kSlots];
  lock.unlock();
  // The slot is the converter's until tail_ moves past it.
  std::memcpy(slot.bytes, data, size);
  slot.size = size;
  lock.lock();
  ++tail_;
  bool wake = writer_waiting_ && tail_ - head_ >= kBatch;
  lock.unlock();
  if (wake) queued_.notify_one();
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

bool BackgroundSink::rewind() { return drain() && target_->rewind(); }

bool BackgroundSink::finish() { return drain() && target_->finish(); }

void BackgroundSink::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer_waiting_ = true;
    queued_.wait(lock, [this] {
      return tail_ - head_ >= kBatch || stopping_ || (draining_ && head_ != tail_);
    });
    writer_waiting_ = false;
    if (head_ == tail_) return;  // stopping, and everything written
    const std::size_t ready = tail_ - head_;
    lock.unlock();
    bool ok = true;
    for (std::size_t i = 0; i < ready && ok; ++i) {
      const Slot& slot = slots_[(head_ + i) % kSlots];
      ok = target_->write(slot.bytes, slot.size);
    }
    lock.lock();
    head_ += ready;
    if (!ok) failed_ = true;
    written_.notify_one();
  }
}

}  // namespace tinkra
