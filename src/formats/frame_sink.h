#pragma once
// A format that encodes the sound's frames itself (FLAC, Ogg) takes them as
// numbers, straight from the reading: no WAVE file between, and nothing to
// parse back. The frames come in order, each the sample in the top bits of
// 32 (8-bit samples times 2^24, 16-bit ones times 2^16, 24-bit ones times
// 2^8), and the end brings the loop that the WAVE file's `smpl` chunk
// would mark.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinkra {

// The loop of --loop-points: its first frame and its frames, when marked.
struct LoopSpan {
  bool marked = false;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False when the frames could not be taken; last_error() may say why.
  virtual bool frames(const std::int32_t* samples, std::size_t count) = 0;
  // Every frame is in: the format is made whole, with the loop.
  virtual bool finish(const LoopSpan& loop) = 0;
  // The system's error of the last write that failed, 0 if none.
  virtual int last_error() const = 0;
  // The format's own word on what failed (a shape it cannot take, an
  // encoder's error); empty when it was the target, or nothing failed.
  virtual std::string failure() const { return {}; }
};

}  // namespace tinkra
