/*
 * Drives a renderer by hand: tones are packed into a Stretch, begin() hands it over, and the
 * frames are then drawn in pieces and turned into file samples by a FrameEdge. render_values does
 * this for one stretch of held tones, while play does it for a script and carries the tones and
 * the sample position from one stretch to the next. begin() has to come before the pieces of its
 * stretch. A SampleBytes keeps a running sample count, so one object serves a whole run from its
 * start.
 */
#include "support/render_voices.h"

#include <algorithm>

#include "tone/note.h"

namespace tinkra::testing {

Voices silent_voices() {
  Voices voices{};
  for (VoiceTone& tone : voices) tone.half_period = 0;
  return voices;
}

std::uint32_t tick_step_at(std::uint32_t rate) {
  return make_timing_base(rate, false).tick_step;
}

std::uint32_t half_period_of(int note) {
  return std::uint32_t{TONE_PERIODS[note]} * 16;
}

Stretch stretch_of(const Voices& voices, std::uint32_t tick_step,
                   std::uint32_t count) {
  Stretch s;
  s.tick_step = tick_step;
  s.samples = count;
  s.tones = voices;
  s.changed = ALL_VOICES;  // at once: every lead is 0
  return s;
}

// bits_ is set first because edge_ is built from it. An empty narrow_ is the mark that the narrow
// form was not asked for.
SampleBytes::SampleBytes(const Renderer& renderer, unsigned bits, bool narrow)
    : bits_(bits != 0 ? bits : renderer.frame_shift() == 0 ? 8 : 16),
      edge_(bits_, renderer.frame_shift()),
      frames_(MAX_RENDER_STRETCH),
      narrow_(narrow ? MAX_RENDER_STRETCH : 0) {}

void SampleBytes::render(Renderer& renderer, std::uint8_t* out, std::uint32_t count) {
  // When render_narrow returns false, the frames are made in the wide form below instead. Both
  // buffers hold MAX_RENDER_STRETCH frames at most, so count must not exceed that.
  if (!narrow_.empty() && renderer.render_narrow(narrow_.data(), count)) {
    edge_.convert_narrow(narrow_.data(), count, made_, SampleForm::file, out);
    made_ += count;
    return;
  }
  renderer.render(frames_.data(), count);
  edge_.convert(frames_.data(), count, made_, SampleForm::file, out);
  made_ += count;
}

std::vector<int> render_values(Renderer& renderer, const Voices& voices,
                               std::uint32_t tick_step, std::uint32_t count,
                               std::uint32_t piece, unsigned bits) {
  SampleBytes samples(renderer, bits);
  const unsigned width = samples.width();
  std::vector<std::uint8_t> bytes(std::size_t{piece} * width);
  std::vector<int> values;
  values.reserve(count);
  renderer.begin(stretch_of(voices, tick_step, count));
  while (count > 0) {
    // piece must be at least 1: with 0, n would stay 0 and the loop would not end.
    const std::uint32_t n = std::min(count, piece);
    samples.render(renderer, bytes.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // The low byte comes first: FF FF joins to 65535, which the cast turns into -1. An 8-bit
      // sample of 128 becomes 0.
      values.push_back(width == 2 ? static_cast<std::int16_t>(
                                        bytes[2 * i] | bytes[2 * i + 1] << 8)
                                  : bytes[i] - 128);
    }
    count -= n;
  }
  return values;
}

std::vector<std::uint8_t> play(Renderer& renderer, std::uint32_t rate,
                               const std::vector<Script>& script, unsigned bits) {
  SampleBytes samples(renderer, bits);
  const std::uint32_t t = tick_step_at(rate);
  Voices voices = silent_voices();
  std::vector<std::uint8_t> bytes;
  std::uint64_t first = 0;
  for (const Script& s : script) {
    Stretch stretch = stretch_of(voices, t, s.samples);
    stretch.first_sample = first;
    // stretch_of marks all voices as changed; here just the voices the script names are marked,
    // and the others keep their tones from the stretch before.
    stretch.changed = 0;
    for (const Change& c : s.changes) {
      VoiceTone& tone = stretch.tones[static_cast<std::size_t>(c.voice)];
      tone.half_period = c.note == kRest ? 0 : half_period_of(c.note);
      tone.volume = c.volume;
      stretch.changed = static_cast<std::uint8_t>(stretch.changed | 1u << c.voice);
      stretch.lead[static_cast<std::size_t>(c.voice)] = c.lead;
    }
    voices = stretch.tones;
    renderer.begin(stretch);
    const std::size_t at = bytes.size();
    bytes.resize(at + std::size_t{s.samples} * samples.width());
    // In pieces of at most MAX_RENDER_STRETCH, as the engine hands them.
    for (std::uint32_t done = 0; done < s.samples;) {
      const std::uint32_t n = std::min(s.samples - done, MAX_RENDER_STRETCH);
      samples.render(renderer, bytes.data() + at + std::size_t{done} * samples.width(), n);
      done += n;
    }
    first += s.samples;
  }
  return bytes;
}

// The multiplication wraps modulo 2^64, as the hash needs. Empty input gives the starting
// constant.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace tinkra::testing
