#include "support/render_voices.h"

#include <algorithm>

#include "tone/note.h"

namespace tinkra::testing {

Voices silent_voices() {
  Voices voices{};
  for (Channel& ch : voices) ch.polarity = 1;
  return voices;
}

std::uint32_t tick_step_at(std::uint32_t rate) {
  return make_timing_base(rate, false).tick_step;
}

std::uint32_t half_period_of(int note) {
  return std::uint32_t{TONE_PERIODS[note]} * 16;
}

std::vector<int> render_values(Renderer& renderer, Voices& voices,
                               std::uint32_t tick_step, std::uint32_t count,
                               std::uint32_t piece) {
  const unsigned width = renderer.bytes_per_sample();
  std::vector<std::uint8_t> bytes(std::size_t{piece} * width);
  std::vector<int> values;
  values.reserve(count);
  while (count > 0) {
    const std::uint32_t n = std::min(count, piece);
    renderer.render(voices, tick_step, bytes.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
      values.push_back(width == 2 ? static_cast<std::int16_t>(
                                        bytes[2 * i] | bytes[2 * i + 1] << 8)
                                  : bytes[i] - 128);
    }
    count -= n;
  }
  return values;
}

std::vector<std::uint8_t> play(Renderer& renderer, std::uint32_t rate,
                               const std::vector<Stretch>& script) {
  const std::uint32_t t = tick_step_at(rate);
  Voices voices = silent_voices();
  std::vector<std::uint8_t> bytes;
  for (const Stretch& s : script) {
    for (const Change& c : s.changes) {
      Channel& ch = voices[c.voice];
      ch.half_period = c.note == kRest ? 0 : half_period_of(c.note);
      ch.volume = c.volume;
      ch.started_before = c.lead;
    }
    const std::size_t at = bytes.size();
    bytes.resize(at + std::size_t{s.samples} * renderer.bytes_per_sample());
    renderer.render(voices, t, bytes.data() + at, s.samples);
  }
  return bytes;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace tinkra::testing
