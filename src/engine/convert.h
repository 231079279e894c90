#pragma once
// The one entry to a conversion: a score in, a WAVE file or the frames of
// a format that encodes them (and stems) out, messages as records. The
// program, the tests, the fuzz targets and the browser build all convert
// through it; it plays an open score (engine/open_score.h) into the WAVE
// writer (formats/wave.h) or a frame sink (formats/frame_sink.h).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/byte_io.h"
#include "common/messages.h"
#include "engine/renderings.h"
#include "formats/frame_sink.h"
#include "formats/note_event.h"
#include "tone/channel.h"
#include "tone/crew.h"
#include "tone/step_kernel.h"

namespace tinkra {

// The highest sampling rate: every sample then still stands for 54 ticks of
// the master clock. The option table (engine/option_table.h) gives it, and
// every other range, to each front end's checks, messages and help.
inline constexpr std::uint32_t MAX_SAMPLE_RATE = 65535;
static_assert(MASTER_CLOCK_HZ / MAX_SAMPLE_RATE >= 1, "a sample lasts a tick or more");

// Every field is checked at the start of a conversion: one out of its range
// ends it with a "bad option" failure.
struct ConvertOptions {
  std::uint32_t sample_rate = 22050;  // Hz, 1..MAX_SAMPLE_RATE
  bool tempo_adjust = false;          // durations exact in output time
  Rendering rendering = Rendering::exact;
  // Sample width of the band-limited rendering: 16 or 24 (signed) or 8
  // (unsigned around 128). The exact and plain renderings always make 8-bit
  // samples. 24 bits have room for any score: nothing clips.
  std::uint8_t bits = 16;
  // The band-limited step's shape: by the rate (linear-phase with a lag of
  // 21 samples from about 21 kHz up, where that is within 1 ms;
  // minimum-phase with a lag of 4 samples below), or either at every rate.
  StepPhase step_phase = StepPhase::by_rate;
  // Bit k set: voice k is left out of the mix; its commands and timing run
  // as ever.
  std::uint8_t muted_voices = 0;
  // Read and time the whole score and report every problem; nothing is
  // written to the sink. After an error its voice goes on with its next
  // command, and the messages of each line come sorted by column.
  bool check_only = false;
  // A conversion reports as a check does: every message of a line, sorted
  // by column, once the line is done. It still stops at its first error:
  // no sample is made after it, and it ends with the line it stands in.
  bool every_error = false;
  // Also warn of music that is quietly changed (a number after a separator,
  // a dropped sign, a cut line, a seventh voice, a note too high for the
  // rate, a byte-order mark, a score in UTF-16). They never change a sample.
  bool extra_warnings = false;
  // The band-limited rendering's gain in hundredths of a dB, GAIN_LOWEST to
  // GAIN_HIGHEST (0: as made). The mix and its stems all take it; an open
  // score applies it from its first frame.
  std::int32_t gain_centibels = 0;
  // Renders the score once to find its peak and then again with the gain
  // that brings the peak to `normalize_centibels` (hundredths of a dB below
  // full scale, NORMALIZE_LOWEST to 0); `gain_centibels` is then left aside.
  bool normalize = false;
  std::int32_t normalize_centibels = -100;
  // Loops: lines loop_from to the end play `loops` times in all, as if they
  // were written out that many times; every voice's settings carry on from
  // one pass into the next. 0: the score plays once, as written;
  // LOOP_FROM_FIRST_PLAYING_LINE: the loop starts at the first line that
  // holds a note or rest (the lines before it, comments and settings, are
  // the intro). Loop points without a line take that one too.
  std::int32_t loop_from = 0;
  std::uint32_t loops = 1;  // 1..MAX_LOOPS
  // A fade to silence of this many milliseconds (0..MAX_FADE_MS): with a
  // loop, the loop plays on after its last pass while the sound falls, and
  // the output ends when it is silent; without one, the score's own last
  // stretch falls. 0: a hard end.
  std::uint32_t fade_ms = 0;
  // One pass of the intro and of the loop, with the loop's first and last
  // frame marked in a `smpl` chunk after the data (loops 1, no fade).
  bool loop_points = false;
  // Threads that make the band-limited rendering's samples: 0 as many as
  // the machine has processors, up to 6 (the program and the C library
  // count those the process may run on); otherwise 1 (the caller's alone) to
  // MAX_THREADS. The samples are the same whatever the count.
  std::uint32_t threads = 0;
  // The threads themselves, when the caller starts them (with its own
  // signal mask, say); null: the rendering starts them when a score has
  // enough to do. `threads` is then left aside.
  std::shared_ptr<CrewOnCall> crew;
  // Two channels, left and right, with voice k placed at pan[k], from -100
  // (left alone) to 100 (right alone), 0 in the middle; equal-power: a
  // voice's power is the same wherever it stands. Band-limited only; the
  // stems stay one channel each.
  bool stereo = false;
  std::array<std::int8_t, CHANNEL_COUNT> pan{};
};

inline constexpr std::int32_t GAIN_LOWEST = -6000;   // -60 dB
inline constexpr std::int32_t GAIN_HIGHEST = 2400;   // +24 dB
inline constexpr std::int32_t NORMALIZE_LOWEST = -6000;
inline constexpr std::uint32_t MAX_LOOPS = 1000;
// ConvertOptions::loop_from of a loop whose line is not named.
inline constexpr std::int32_t LOOP_FROM_FIRST_PLAYING_LINE = -1;
inline constexpr std::uint32_t MAX_THREADS = 8;
// The helpers of a crew for `threads` (ConvertOptions::threads) in all.
inline unsigned crew_helpers(std::uint32_t threads) {
  return threads == 0 ? CrewOnCall::kMachine : threads - 1;
}
inline constexpr std::uint32_t MAX_FADE_MS = 600'000;
inline constexpr int PAN_LEFT = -100;
inline constexpr int PAN_RIGHT = 100;

struct ConvertResult {
  bool completed = false;          // the final header is written
  std::uint32_t sample_count = 0;  // samples made
  // The samples the score lasts: sample_count, or more where a check went
  // on past the WAVE data's limit.
  std::uint64_t length = 0;
  std::uint32_t data_size = 0;     // bytes of sample data
  std::uint32_t warnings = 0;
  // Score errors: at most 1 unless check_only or every_error.
  std::uint32_t errors = 0;
  // Bit k set: voice k played a note at a volume above 0 in the mix.
  std::uint8_t sounding_voices = 0;
  // The mix's clipped samples, the first of them, and its peak before any
  // gain as a share of the full scale.
  std::uint32_t clipped = 0;
  std::uint32_t first_clipped = 0;
  double peak = 0;
  // With a loop: its first frame and the frame after its first pass.
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
};

// Passes on only what stops a run, for a pass whose other messages were
// already given (the second pass over a measured score, a stem).
class FailuresOnly : public MessageSink {
 public:
  explicit FailuresOnly(MessageSink& to) : to_(to) {}
  void report(const Message& message) override;

 private:
  MessageSink& to_;
};

// Converts the score read from `score` into a WAVE file written to `wave`,
// reporting every message (progress, warnings, errors, failures and the
// closing "completed") to `messages`. On failure the sink holds only what
// had been written before it, and its finish() is not called. Bad options
// and anything the source or the sinks throw (memory running out included)
// end in a failure message too; only a message sink that throws in turn lets
// its exception out.
ConvertResult convert(const ConvertOptions& options, ByteSource& score,
                      ByteSink& wave, MessageSink& messages);

// One more WAVE file of a conversion: voice `voice` (0..5) alone.
struct StemOutput {
  int voice = 0;
  ByteSink* wave = nullptr;
};

// Converts the score once into the mix, written to `wave`, and every stem
// beside it, from the same reading: each file gets the same header and
// length. A failed write to any of them stops the run; finish() is called
// on each only once every file is whole. When a sink cannot seek, the score
// is measured first and read once more. `notes`, when given, receives the
// note events of the reading that writes the files (not of the measuring
// one).
ConvertResult convert_each(const ConvertOptions& options, ByteSource& score,
                           ByteSink& wave, std::span<const StemOutput> stems,
                           MessageSink& messages, NoteSink* notes = nullptr);
// The same with the mix as frames to a format that encodes them itself
// (formats/frame_sink.h), in place of its WAVE file: they need no header
// first, so only the stems' sinks or --normalize make a first reading.
ConvertResult convert_each(const ConvertOptions& options, ByteSource& score,
                           FrameSink& frames, std::span<const StemOutput> stems,
                           MessageSink& messages, NoteSink* notes = nullptr);

}  // namespace tinkra
