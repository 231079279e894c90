#pragma once
// Writes the WAVE file's blocks on a second thread while the conversion goes
// on, so that making samples and the system's work of storing them overlap.
// The small writes of the conversion are gathered into large blocks, each
// written with one call: the system's cost is per call, so few large calls
// keep the writer well ahead of the conversion. The bytes, their order and
// the file are the same as written directly.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/byte_io.h"
#include "tone/crew.h"

namespace tinkra {

// How the bytes of an output are written: in blocks of `bytes`, `slots` of
// them waiting for the writer's thread at most.
struct WriteBlocks {
  std::size_t bytes;
  std::size_t slots;
};
// The sound's: blocks of 256 KiB, which the system takes nearly as fast per
// byte as any larger; two of them, one filled while the other is written
// (a third measured no faster).
inline constexpr WriteBlocks kSoundBlocks{128 * 1024, 2};
// A stem's: smaller, since every voice has its own; six of them take less
// memory than the sound's blocks.
inline constexpr WriteBlocks kStemBlocks{32 * 1024, 2};

class BackgroundSink : public ByteSink {
 public:
  // `block`: the bytes of one write to the target (at least 1). `slots`:
  // the blocks that may wait, 2 or more; the one being filled is one of
  // them. Their memory is block × slots, taken as the blocks are first
  // filled (the stems of a run take smaller blocks than the mix, to keep
  // the run's memory small).
  BackgroundSink(ByteSink& target, std::size_t block, std::size_t slots);
  // Writes what is queued (unless a write failed), then stops the thread.
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  // Queues the bytes; a block goes to the writer once it is full (or at a
  // rewind or finish). False once an earlier write has failed: a failure is
  // seen at the latest `slots` blocks after the block that failed. The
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
  // The rest of the block being filled, to be filled in place: the samples
  // are made straight into the queue, with no copy. Waits for a free block
  // as write() does; null once a write has failed.
  std::uint8_t* lend(std::size_t& size) override;
  bool commit_lent(std::size_t size) override;
  // While the converter waits for room, the crew that makes its samples
  // rests instead of spinning.
  void rest_while_waiting(Crew* crew) { crew_ = crew; }


 private:
  void run();
  // Hands the block being filled to the writer; the lock is held.
  void hand_over();
  // Waits until the block at tail_ is free to fill; false once a write has
  // failed.
  bool take_block();
  // Hands the block over once it is full, and wakes the writer.
  bool fill(std::size_t size);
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
  bool stopping_ = false;
  bool failed_ = false;  // a write failed: nothing more is written
  int error_ = 0;        // the failed write's error
  std::size_t block_;                      // bytes of a full block
  std::size_t slot_count_;                 // blocks in bytes_
  std::unique_ptr<std::uint8_t[]> bytes_;  // the blocks, one after another
  std::vector<std::size_t> sizes_;         // bytes in each handed-over block
  // The converter's own: bytes in the block at tail_ (not yet handed over),
  // and whether that block is free to fill.
  std::size_t fill_ = 0;
  bool have_block_ = false;
  Crew* crew_ = nullptr;
  std::thread thread_;
};

}  // namespace tinkra
