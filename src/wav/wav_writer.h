#pragma once
// The WAVE file: a 44-byte RIFF/WAVE header (PCM, mono, 8-bit) and the sample
// bytes, written in whole buffers of FILEBUF_SIZE bytes.
//
// Samples reach a buffer in one of two forms: as bytes, one at a time, or,
// from the mixer, as changes of the running sum of the voices, which become
// clipped bytes only when the buffer is written out. The buffers are written
// out on a second thread, so that making samples and storing them overlap.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tinkra {

class Console;

// Where the WAVE bytes go: a file, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; false on failure.
  virtual bool write(const void* data, std::size_t size) = 0;
  // Moves the write position to the start; false on failure.
  virtual bool rewind() = 0;
};

inline constexpr std::size_t FILEBUF_SIZE = 8192;
inline constexpr std::size_t WAV_HEADER_SIZE = 44;
// The largest data size whose RIFF chunk size (data size + 36) fits 32 bits.
inline constexpr std::uint32_t MAX_DATA_SIZE = 0xFFFFFFFFu - 36;

using WavHeader = std::array<std::uint8_t, WAV_HEADER_SIZE>;
WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate);

// The sample byte for an unclipped sum of voice contributions: clipped to
// -127..127, with 128 as the zero line.
inline std::uint8_t sample_from_sum(int sum) {
  if (sum < -127) sum = -127;
  if (sum > 127) sum = 127;
  return static_cast<std::uint8_t>(sum + 128);
}

// One buffer of the file. Positions [0, changes_from) hold final bytes; from
// changes_from to fill, changes[i] is the sum at i less the sum at i - 1, the
// sum before changes_from being base_sum. A free buffer's changes are zero.
struct SampleBlock {
  alignas(64) std::int16_t changes[FILEBUF_SIZE] = {};
  alignas(64) std::uint8_t bytes[FILEBUF_SIZE] = {};
  std::uint16_t changes_from = 0;
  std::uint16_t fill = 0;
  int base_sum = 0;
};

// Turns a block's changes into bytes and clears them.
void resolve_changes(SampleBlock& block);

class WavWriter {
 public:
  WavWriter(Console& console, ByteSink& sink);
  // Writes out the buffers already handed over, then stops the thread. What
  // is still being filled is dropped.
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  Console* console;
  ByteSink* sink;
  std::uint16_t buffer_fill = 0;  // bytes in the buffer being filled
  bool placeholder_written = false;
  SampleBlock* block;             // the buffer being filled

  // Hands the full buffer over to be written, and takes a free one. A failed
  // earlier write stops the run with "\nfile write error.".
  void hand_over_full_block();
  // Writes out the buffer being filled (if it holds anything) and waits
  // until everything handed over is written.
  void write_out_all();

 private:
  static constexpr std::size_t kBlocks = 8;
  // The thread is woken once this many buffers wait (or for a drain), not
  // for every buffer.
  static constexpr std::size_t kBatch = 4;

  void run();
  void check_failure();

  SampleBlock blocks_[kBlocks];
  std::mutex mutex_;
  std::condition_variable queued_;  // the thread waits for work
  std::condition_variable done_;    // the converter waits for a free block
  std::size_t handed_ = 0;          // blocks handed over, counted forever
  std::size_t written_ = 0;         // blocks written out and freed again
  bool draining_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  bool thread_waiting_ = false;
  std::thread thread_;
};

// Writes `size` bytes to the sink at once, after everything handed over; a
// failure stops the run with "\nfile write error.".
void write_block(WavWriter& writer, const void* data, std::size_t size);

// One sample byte at the end of the buffer.
inline void write_sample(WavWriter& writer, std::uint8_t value) {
  SampleBlock& b = *writer.block;
  if (b.changes_from != b.fill) resolve_changes(b);
  b.bytes[b.fill++] = value;
  b.changes_from = b.fill;
  if (++writer.buffer_fill == FILEBUF_SIZE) writer.hand_over_full_block();
}

// For the mixer: the changes from the end of the buffer on, with room for
// `available` samples, relative to the sum `last_sum` of the last sample.
inline std::int16_t* change_space(WavWriter& writer, int last_sum,
                                  std::size_t& available) {
  SampleBlock& b = *writer.block;
  if (b.changes_from == b.fill) b.base_sum = last_sum;
  available = FILEBUF_SIZE - b.fill;
  return b.changes + b.fill;
}
inline void commit_changes(WavWriter& writer, std::size_t count) {
  writer.block->fill = static_cast<std::uint16_t>(writer.block->fill + count);
  writer.buffer_fill = writer.block->fill;
  if (writer.buffer_fill == FILEBUF_SIZE) writer.hand_over_full_block();
}

void flush_samples(WavWriter& writer);

// Makes `size` bytes the new head of the buffer; more than FILEBUF_SIZE stops
// the run with "\nFILEBUF_SIZE is too short\n".
void begin_buffer(WavWriter& writer, const std::uint8_t* block,
                  std::uint16_t size);

// The first call puts the placeholder header at the head of the buffer; the
// second writes out the buffered samples and then the header over the
// placeholder at the start of the file.
void write_wav_header(WavWriter& writer, std::uint32_t data_size,
                      std::uint32_t rate);

}  // namespace tinkra
