#pragma once
// Sample buffers: each turns the stretches that the sequencer hands it into
// output samples of its own format, and knows nothing of the score. One
// reading of a score can feed any number of them (the mix and every stem).

#include <array>
#include <cstdint>

#include "tone/stretch.h"

namespace tinkra {

// The most samples one render() call is handed.
inline constexpr std::uint32_t MAX_RENDER_STRETCH = 8192;

// What a buffer has clipped so far: how many samples, the first of them
// (counted from the buffer's first sample), and its loudest level before the
// clip and any gain, as a share of its full scale (above 1: it clipped at
// unit gain).
struct ClipCount {
  std::uint64_t clipped = 0;
  std::uint64_t first = 0;  // valid when clipped > 0
  double peak = 0;
};

// Bit k set: voice k.
inline constexpr std::uint8_t ALL_VOICES = (1u << CHANNEL_COUNT) - 1;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Bytes of one output sample: 1 for 8-bit unsigned, 2 for 16-bit signed
  // little-endian.
  virtual unsigned bytes_per_sample() const = 0;
  // Samples by which this buffer's output runs behind the score's time: it
  // starts with as many samples of silence.
  virtual std::uint32_t latency() const { return 0; }
  // Samples of silence after the score's end that this buffer needs to play
  // its last changes out; the reading adds them once the score has ended.
  virtual std::uint32_t tail() const { return 0; }
  // The most samples one stretch may hold for this buffer: 1 rechecks
  // every voice between two samples.
  virtual std::uint32_t most_per_stretch() const { return UINT32_MAX; }
  // The voices whose sound this buffer takes (bit k: voice k); the others
  // are left out as if silent. Set before the first stretch.
  void take_voices(std::uint8_t voices) { voices_ = voices; }
  std::uint8_t voices() const { return voices_; }
  // Starts the next stretch. Its samples then come from render() calls
  // whose counts add up to the stretch's.
  virtual void begin(const Stretch& stretch) = 0;
  // Makes the next `count` samples (1 to MAX_RENDER_STRETCH) of the stretch
  // into `out`.
  virtual void render(std::uint8_t* out, std::uint32_t count) = 0;
  // Lets the buffer keep the samples that render() asks for until flush(),
  // so that it can make a longer run of them at once. The bytes that
  // render() was handed must stay in place until then. Without this, every
  // render() call has filled its bytes when it returns.
  void hold_until_flush() { holding_ = true; }
  // Fills the bytes of every render() call since the last flush.
  void flush() {
    start_flush();
    finish_flush();
  }
  // The same in two halves. A buffer that makes its bytes on a crew of
  // threads sets its helpers to work in start_flush() and returns, so that
  // the caller can do other work meanwhile (with no other buffer that
  // shares the crew); finish_flush() returns once every byte is made.
  virtual void start_flush() {}
  // Whether start_flush() leaves work for threads of its own, so that the
  // caller gains by doing other work before finish_flush().
  virtual bool works_meanwhile() const { return false; }
  virtual void finish_flush() {}
  // The samples clipped so far (after a flush).
  virtual ClipCount clip_count() const = 0;
  // The gain of the samples made from now on, as a factor times 2^16
  // (65536: as made). A buffer that has none keeps its samples as they are
  // and says so with false. It can change between any two render() calls:
  // a fade sets it per block.
  virtual bool set_gain(std::uint32_t /*gain_q16*/) { return false; }

 protected:
  bool holding() const { return holding_; }
  bool takes(std::size_t voice) const { return (voices_ >> voice) & 1; }

 private:
  std::uint8_t voices_ = ALL_VOICES;
  bool holding_ = false;
};

}  // namespace tinkra
