// Renders held notes straight through the renderers, for the alias
// measurement (bench/alias-ratio), and whole scores through convert() with a
// chosen rendering, for the spectrograms (scripts/sound-pictures) and the
// speed benchmark (bench/run-bench).
//   render_notes table RATE
//       one line per table entry: entry, tick step, half period in ticks
//   render_notes held RENDERING BITS RATE NOTE SAMPLES OUT
//       one voice at V8 holding table entry NOTE (0..95) for SAMPLES samples,
//       as raw PCM: 8-bit unsigned or 16-bit signed little-endian
//   render_notes score RENDERING BITS RATE SCORE OUT
//       the score at RATE Hz as a WAVE file, written as the program writes
//       it (a second thread stores the blocks)
// RENDERING is `exact` (8 bits only) or `band-limited` (BITS 8, 16 or 24).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/background_sink.h"
#include "cli/output_file.h"
#include "cli/score_file.h"
#include "engine/convert.h"
#include "engine/frame_edge.h"
#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"
#include "tone/note.h"

namespace {

using namespace tinkra;

std::unique_ptr<Renderer> make_renderer(const std::string& name,
                                        unsigned bits) {
  if (name == "exact" && bits == 8) return std::make_unique<ExactRenderer>();
  if (name == "band-limited" && (bits == 8 || bits == 16 || bits == 24)) {
    return std::make_unique<BandLimitedRenderer>();
  }
  std::fprintf(stderr, "render_notes: no rendering %s at %u bits\n",
               name.c_str(), bits);
  std::exit(2);
}

// Writes what the renderer makes of `count` samples of `tones`, as samples
// of `bits`.
void render_to(Renderer& renderer, unsigned bits, const std::array<VoiceTone, CHANNEL_COUNT>& tones,
               std::uint32_t tick_step, std::uint32_t count, std::FILE* out) {
  std::vector<Frame> frames(MAX_RENDER_STRETCH);
  std::vector<std::uint8_t> buffer(MAX_RENDER_STRETCH * 3);
  FrameEdge edge(bits, renderer.frame_shift());
  std::uint64_t made = 0;
  const std::uint32_t room = MAX_RENDER_STRETCH;
  Stretch stretch;
  stretch.tick_step = tick_step;
  stretch.samples = count;
  stretch.tones = tones;
  renderer.begin(stretch);
  while (count > 0) {
    const std::uint32_t n = std::min(count, room);
    renderer.render(frames.data(), n);
    edge.convert(frames.data(), n, made, SampleForm::file, buffer.data());
    made += n;
    std::fwrite(buffer.data(), bits / 8, n, out);
    count -= n;
  }
}

int held(Renderer& renderer, unsigned bits, std::uint32_t rate, int note,
         std::uint32_t samples, std::FILE* out) {
  std::array<VoiceTone, CHANNEL_COUNT> tones{};
  tones[0] = {std::uint32_t{TONE_PERIODS[note]} * 16, 8};
  render_to(renderer, bits, tones, make_timing_base(rate, false).tick_step,
            samples, out);
  return 0;
}

// Keeps quiet about everything but what stops the run.
class FailuresToStderr final : public MessageSink {
 public:
  void report(const Message& message) override {
    if (message.kind() == MessageKind::failure ||
        message.kind() == MessageKind::error) {
      std::fprintf(stderr, "render_notes: the score stops: message %d\n",
                   static_cast<int>(message.id));
    }
  }
};

int score(const std::string& rendering, unsigned bits, std::uint32_t rate,
          const std::string& score_name, const std::string& out_name) {
  ConvertOptions options;
  options.sample_rate = rate;
  options.rendering =
      rendering == "exact" ? Rendering::exact : Rendering::band_limited;
  options.bits = static_cast<std::uint8_t>(bits);
  make_renderer(rendering, bits);  // refuses what convert() cannot make
  ScoreFile source;
  OutputFile wave;
  if (!source.open(score_name) || !wave.open(out_name)) {
    std::fprintf(stderr, "render_notes: cannot open %s or %s\n",
                 score_name.c_str(), out_name.c_str());
    return 1;
  }
  BackgroundSink writer(wave, kSoundBlocks.bytes, kSoundBlocks.slots);
  FailuresToStderr messages;
  return convert(options, source, writer, messages).completed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "table") {
    const std::uint32_t rate = static_cast<std::uint32_t>(std::atol(argv[2]));
    const std::uint32_t t = make_timing_base(rate, false).tick_step;
    for (int n = 0; n < 96; ++n) {
      std::printf("%d %u %u\n", n, t, unsigned{TONE_PERIODS[n]} * 16);
    }
    return 0;
  }
  if (args.size() == 6 && args[0] == "score") {
    return score(args[1], static_cast<unsigned>(std::atoi(argv[3])),
                 static_cast<std::uint32_t>(std::atol(argv[4])), args[4],
                 args[5]);
  }
  if (args.size() != 7 || args[0] != "held") {
    std::fprintf(stderr,
                 "usage: render_notes table RATE\n"
                 "       render_notes held RENDERING BITS RATE NOTE SAMPLES OUT\n"
                 "       render_notes score RENDERING BITS RATE SCORE OUT\n");
    return 2;
  }
  const auto bits = static_cast<unsigned>(std::atoi(argv[3]));
  auto renderer = make_renderer(args[1], bits);
  const auto rate = static_cast<std::uint32_t>(std::atol(argv[4]));
  std::FILE* out = std::fopen(args.back().c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "render_notes: cannot write %s\n", args.back().c_str());
    return 1;
  }
  const int status =
      held(*renderer, bits, rate, std::clamp(std::atoi(argv[5]), 0, 95),
           static_cast<std::uint32_t>(std::atol(argv[6])), out);
  return std::fclose(out) == 0 ? status : 1;
}
