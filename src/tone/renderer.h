#pragma once
// Sample buffers: each turns the stretches that the sequencer hands it into
// frames, and knows nothing of the score or of the file. A frame is a
// signed 32-bit number on the buffer's own scale: frame_shift() bits of
// fraction below one unit of the 8-bit scale (a voice at volume v swings
// +-2v units), before any clip or gain. The output's edge (engine/frame_edge.h)
// turns frames into samples of a width. One reading of a score can feed any
// number of buffers (the mix and every stem).

#include <algorithm>
#include <array>
#include <cstdint>

#include "tone/stretch.h"

namespace tinkra {

// One frame of a buffer: a number on the buffer's scale (Renderer::frame_shift).
using Frame = std::int32_t;

// The most samples one render() call is handed.
inline constexpr std::uint32_t MAX_RENDER_STRETCH = 8192;

// Bit k set: voice k.
inline constexpr std::uint8_t ALL_VOICES = (1u << CHANNEL_COUNT) - 1;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The bits of fraction of a frame below one unit of the 8-bit scale.
  virtual int frame_shift() const { return 0; }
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
  // Makes the next `count` frames (1 to MAX_RENDER_STRETCH) of the stretch
  // into `out`.
  virtual void render(Frame* out, std::uint32_t count) = 0;
  // Whether render_narrow() can make frames: a buffer on the 8-bit scale
  // whose frames are often within -127..127.
  virtual bool makes_narrow() const { return false; }
  // Makes the next `count` frames as render() would, as signed bytes, when
  // all of them stay within -127..127: the same numbers in a quarter of the
  // room, which the edge takes as they are. Returns false, having made
  // nothing, when it cannot promise that; render() then makes them.
  virtual bool render_narrow(std::int8_t* out, std::uint32_t count) {
    (void)out;
    (void)count;
    return false;
  }
  // Lets the buffer keep the frames that render() asks for until flush(),
  // so that it can make a longer run of them at once. The frames that
  // render() was handed must stay in place until then. Without this, every
  // render() call has filled its frames when it returns.
  void hold_until_flush() { holding_ = true; }
  // Fills the frames of every render() call since the last flush.
  void flush() {
    start_flush();
    finish_flush();
  }
  // The same in two halves. A buffer that makes its frames on a crew of
  // threads sets its helpers to work in start_flush() and returns, so that
  // the caller can do other work meanwhile (with no other buffer that
  // shares the crew); finish_flush() returns once every frame is made.
  virtual void start_flush() {}
  // Whether start_flush() leaves work for threads of its own, so that the
  // caller gains by doing other work before finish_flush(). Such a buffer
  // also takes begin() and render() meanwhile, for its next flush: a
  // start_flush() then first finishes the frames it started on before.
  virtual bool works_meanwhile() const { return false; }
  virtual void finish_flush() {}
  // Moves the stretch on by `count` frames (1 to MAX_RENDER_STRETCH) as
  // render() would, without making them, for a reading that seeks. The
  // frames that render() makes after skips are those of a reading without
  // them once history() frames have been made since the last skip. This
  // one makes the frames and drops them.
  virtual void skip(std::uint32_t count) {
    std::array<Frame, 256> dropped;
    for (std::uint32_t n = 0; n < count; n += static_cast<std::uint32_t>(dropped.size())) {
      render(dropped.data(), std::min<std::uint32_t>(count - n, dropped.size()));
      flush();
    }
  }
  // Frames to make after a skip before they are the reading's own: 0 for
  // a buffer whose frames follow from its voices' levels alone.
  virtual std::uint32_t history() const { return 0; }

 protected:
  bool holding() const { return holding_; }
  bool takes(std::size_t voice) const { return (voices_ >> voice) & 1; }

 private:
  std::uint8_t voices_ = ALL_VOICES;
  bool holding_ = false;
};

}  // namespace tinkra
