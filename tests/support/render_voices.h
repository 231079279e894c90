#pragma once
// Driving a renderer directly with the six voices' tones: held notes and
// short scripted sequences of notes, rests and volume changes.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/frame_edge.h"
#include "tone/channel.h"
#include "tone/renderer.h"
#include "tone/stretch.h"

namespace tinkra::testing {

using Voices = std::array<VoiceTone, CHANNEL_COUNT>;

// Six silent voices, as a run starts them.
Voices silent_voices();

std::uint32_t tick_step_at(std::uint32_t rate);
// The half period in ticks of table entry `note`.
std::uint32_t half_period_of(int note);

// A stretch of `count` samples of `voices`, every one of them starting at
// the stretch's first sample.
Stretch stretch_of(const Voices& voices, std::uint32_t tick_step,
                   std::uint32_t count);

// A buffer's frames as samples of `bits` bits (0: 8 for frames on the 8-bit
// scale, 16 for finer ones), made by the output's edge as the engine makes
// them.
class SampleBytes {
 public:
  // `narrow`: the frames in the narrow form wherever the renderer makes it.
  explicit SampleBytes(const Renderer& renderer, unsigned bits = 0, bool narrow = false);
  unsigned width() const { return bits_ / 8; }
  // Renders the next `count` frames and stores their samples at `out`.
  void render(Renderer& renderer, std::uint8_t* out, std::uint32_t count);
  ClipCount clip_count() const { return edge_.clip_count(); }

 private:
  unsigned bits_;
  FrameEdge edge_;
  std::vector<Frame> frames_;
  std::vector<std::int8_t> narrow_;
  std::uint64_t made_ = 0;
};

// Renders `count` samples as one stretch, in calls of at most `piece`
// samples (up to MAX_RENDER_STRETCH), and returns them as signed values: the
// 16-bit samples, or the 8-bit ones minus 128 (`bits` as SampleBytes takes
// it).
std::vector<int> render_values(Renderer& renderer, const Voices& voices,
                               std::uint32_t tick_step, std::uint32_t count,
                               std::uint32_t piece = 4096, unsigned bits = 0);

// One change of a voice before a stretch: the note's table entry (or kRest),
// its volume, and how many ticks before the stretch it began (its lead).
inline constexpr int kRest = -1;
struct Change {
  int voice;
  int note;
  std::uint8_t volume;
  std::uint32_t lead;
};
struct Script {
  std::vector<Change> changes;
  std::uint32_t samples;
};

// Plays the scripted stretches one after the other, the waves running on
// across them, and returns the sample bytes (`bits` as SampleBytes takes
// it).
std::vector<std::uint8_t> play(Renderer& renderer, std::uint32_t rate,
                               const std::vector<Script>& script, unsigned bits = 0);

// A hash of a rendering (64-bit FNV-1a), for tests that every build gives the
// same bytes, and one row of such a test.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes);
struct ExpectedHash {
  std::uint32_t rate;
  unsigned bits;
  std::uint64_t hash;
};

}  // namespace tinkra::testing
