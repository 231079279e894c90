#pragma once
// Writes the WAVE file's blocks on a second thread while the conversion goes
// on, so that making samples and the system's work of storing them overlap.
// The bytes, their order and the file are the same as written directly.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/byte_io.h"
#include "tone/crew.h"
#include "wav/wav_writer.h"

namespace tinkra {

class BackgroundSink : public ByteSink {
 public:
  // `slots`: the blocks that may wait, 2 or more (the stems of a run take
  // fewer than the mix, to keep the run's memory small).
  explicit BackgroundSink(ByteSink& target, std::size_t slots = kSlots);
  // Writes what is queued (unless a write failed), then stops the thread.
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  // Queues the bytes. False once an earlier write has failed: a failure is
  // seen at the latest kSlots blocks after the block that failed. The
  // writer stops at the first failure and leaves the rest of the queue.
  bool write(const void* data, std::size_t size) override;
  // Writes out the queue, then moves the target's write position.
  bool rewind() override;
  bool can_rewind() const override { return target_->can_rewind(); }
  // The error of the failed write, which the writer hands over under the
  // lock; otherwise the target's, for a rewind or finish that failed on
  // this thread while the writer was idle.
  int last_error() const override;
  // Writes out the queue, then finishes the target; false if any write
  // failed.
  bool finish() override;
  // While the converter waits for room, the crew that makes its samples
  // rests instead of spinning.
  void rest_while_waiting(Crew* crew) { crew_ = crew; }

  // The blocks that may wait unless the maker says otherwise: 256 KiB.
  static constexpr std::size_t kSlots = 32;

 private:
  // The writer is woken once this many blocks wait (or for a drain), so that
  // it does not sleep and wake for every block.
  static constexpr std::size_t kBatch = 8;
  struct Slot {
    std::size_t size = 0;
    std::uint8_t bytes[FILEBUF_SIZE];
  };

  void run();
  bool drain();
  // Marks the sink failed with the target's error; the lock is held.
  void record_failure();

  ByteSink* target_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;   // the writer waits for work
  std::condition_variable written_;  // the converter waits for room or a drain
  std::size_t head_ = 0;             // next slot to write, counted forever
  std::size_t tail_ = 0;             // next slot to fill
  bool writer_waiting_ = false;
  bool draining_ = false;
  bool stopping_ = false;
  bool failed_ = false;  // a write failed: nothing more is written
  int error_ = 0;        // the failed write's error
  std::vector<Slot> slots_;
  std::size_t batch_;  // kBatch, or half the slots when they are fewer
  Crew* crew_ = nullptr;
  std::thread thread_;
};

}  // namespace tinkra
