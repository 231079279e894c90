#pragma once
// The output's edge: where a buffer's frames, numbers on its own scale
// (tone/renderer.h), become samples of the output's width. This one stage
// does, for every width, all that happens to a frame on its way out: the
// gain, the rounding to the width, the clip (counted, with the peak before
// it), the fade, and the storing in the form its reader takes. Nothing
// after it reads samples back.
//
// Widths: 8 bits (-127..127, stored unsigned around 128), 16 bits
// (-32767..32767, 2^8 per unit of the 8-bit scale) and 24 bits
// (-8388607..8388607, 2^14 per unit: room for any score). A frame at the
// width's scale is rounded to the nearest, halves up; the gain (a factor
// times 2^16) comes before the rounding, to the nearest 2^-16, halves up.
// The fade scales the clipped sample (engine/fade.h).

#include <cstddef>
#include <cstdint>

#include "tone/renderer.h"

namespace tinkra {

// The forms a reader takes its samples in.
enum class SampleForm : std::uint8_t {
  // The WAVE file's data bytes: 8 bits unsigned around 128, 16 or 24 bits
  // signed little-endian.
  file,
  // int16_t: 8-bit samples times 256, 24-bit ones their top 16 bits (the
  // value / 256 rounded down).
  int16,
  // float: the sample over its width's full scale (128, 32768 or 8388608).
  float32,
  // int32_t: the sample in the top bits of 32.
  int32,
};

// Bytes of one sample of `form` at `bits`.
unsigned form_bytes(SampleForm form, unsigned bits);

// What a buffer's output has clipped so far: how many samples, the first of
// them (counted from its first sample), and its loudest frame before the
// clip and any gain, as a share of the width's full scale (above 1: it
// clipped at unit gain).
struct ClipCount {
  std::uint64_t clipped = 0;
  std::uint64_t first = 0;  // valid when clipped > 0
  double peak = 0;
};

class FrameEdge {
 public:
  static constexpr std::uint32_t kUnityGain = 1u << 16;

  // `bits`: 8, 16 or 24; `frame_shift`: the frames' bits of fraction below
  // one unit of the 8-bit scale.
  FrameEdge(unsigned bits, int frame_shift);

  void set_gain(std::uint32_t gain_q16) { gain_ = gain_q16; }
  // The fade: the gain of frame f falls in a straight line to 0 at `end`,
  // over `length` frames before it (0: none).
  void set_fade(std::uint64_t end, std::uint32_t length) {
    fade_end_ = end;
    fade_length_ = length;
  }
  // Turns `count` frames, the first of which is frame `first` of the
  // output, into samples of `form` at `out`.
  void convert(const Frame* frames, std::size_t count, std::uint64_t first, SampleForm form,
               void* out);
  // The same for frames in the narrow form (Renderer::render_narrow):
  // signed bytes within -127..127 on the 8-bit scale, which 8-bit bytes at
  // unit gain take with no rounding and no clip.
  void convert_narrow(const std::int8_t* frames, std::size_t count, std::uint64_t first,
                      SampleForm form, void* out);
  ClipCount clip_count() const;
  // An edge of the same width, gain and fade with nothing counted yet, for
  // a part of the frames made beside this one; merge() then adds what it
  // counted, the parts taken in order.
  FrameEdge fresh() const;
  void merge(const FrameEdge& later);

 private:
  void convert_plain(const Frame* frames, std::size_t count, std::uint64_t first,
                     SampleForm form, std::uint8_t* out);
  bool convert_fast(const Frame* frames, std::size_t count, std::uint64_t first,
                    std::uint8_t* out);
  bool convert_fast16(const Frame* frames, std::size_t count, std::uint64_t first,
                      std::uint8_t* out);
  bool convert_fine(const Frame* frames, std::size_t count, std::uint64_t first,
                    std::uint8_t* out);

  unsigned bits_;
  int shift_;            // frames' bits below one step of the width (may be < 0)
  std::int32_t limit_;   // the largest size of a sample
  std::uint32_t gain_ = kUnityGain;
  std::uint64_t fade_end_ = UINT64_MAX;
  std::uint32_t fade_length_ = 0;
  std::uint64_t clipped_ = 0;
  std::uint64_t first_clip_ = 0;
  std::uint32_t peak_ = 0;  // the largest size of a frame
};

}  // namespace tinkra
