/*
 * Runs a score's text through OpenScore, either as a check that gathers messages and played notes
 * or as a rendering that gathers WAVE bytes. Both routes hand a Collector to the reader, which
 * fills an Analysis as messages come in; only the check also listens for notes, and it sorts them
 * once reading has ended. Each reading loop looks at the cancel flag between blocks, so a stop
 * takes effect at the edge of a block. The conversion of sample counts to clock text stands apart
 * from both.
 */
#include "lsp/analysis.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/open_score.h"
#include "engine/option_table.h"
#include "report/gnu_format.h"
#include "formats/wave.h"

namespace tinkra::lsp {

namespace {

// Keeps a reference to the Analysis, which must outlive it. Use a new one for each reading: the
// voice state is never reset.
class Collector : public MessageSink, public NoteSink {
 public:
  explicit Collector(Analysis& into) : into_(into) {}
  void report(const Message& m) override {
    // Of the messages that do not belong to the score only failures are kept, and a later one
    // replaces an earlier one.
    if (!is_score_message(m.id)) {
      if (m.kind() == MessageKind::failure) {
        into_.failure = std::string(message_info(m.id).text);
        if (!m.detail.empty()) into_.failure += ": " + std::string(m.detail);
      }
      return;
    }
    const bool error = m.kind() == MessageKind::error;
    // Past the limit a message is only counted, but the first error still gets its text. After
    // 1000 warnings, an error raises more_errors and fills first_error, yet is not added to
    // messages.
    const bool keep = into_.messages.size() < MOST_MESSAGES;
    const bool first = error && into_.first_error.empty();
    if (!keep) ++(error ? into_.more_errors : into_.more_warnings);
    if (!keep && !first) return;
    std::string text;
    append_score_text(text, m);
    if (first) {
      into_.first_error = std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + text;
    }
    if (!keep) return;
    into_.messages.push_back({m.id, m.kind(), m.line, m.column, std::string(m.command),
                              std::move(text)});
  }
  void note(const NoteEvent& e) override {
    const std::uint64_t length = e.end_sample - e.start_sample;
    const auto voice = static_cast<std::size_t>(e.voice);
    // Ticks are compared, not samples, so rounding to samples cannot open a gap. heard_ is needed
    // because last_end_ starts at 0: a voice's first note at tick 0 would otherwise count as
    // following one.
    into_.notes.push_back(
        {e.start_sample,
         static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX)), e.line,
         e.column, static_cast<std::int8_t>(e.note), e.volume, static_cast<std::uint8_t>(e.voice),
         voice < 6 && heard_[voice] && last_end_[voice] == e.start_tick});
    if (voice < 6) {
      heard_[voice] = true;
      last_end_[voice] = e.end_tick;
    }
  }
  // The notes in the order of the text.
  void done() {
    // Document::note_at searches this order by halves, and document_symbols groups by it.
    std::sort(into_.notes.begin(), into_.notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  }

 private:
  Analysis& into_;
  bool heard_[6] = {};
  std::uint64_t last_end_[6] = {};
};

// A check leaves stereo and pan out. The rendering is chosen last, since rendering_for reads the
// fields set before it.
ConvertOptions convert_options(const ScoreOptions& options, bool check) {
  ConvertOptions o;
  o.sample_rate = options.sample_rate;
  o.tempo_adjust = options.tempo_adjust;
  o.check_only = check;
  o.extra_warnings = true;
  if (!check && options.stereo) {
    o.stereo = true;
    o.pan = options.pan;
  }
  // The rendering that can do what the request asks for (two channels).
  o.rendering = rendering_for(o);
  return o;
}

}  // namespace

Analysis analyse(std::string_view text, const ScoreOptions& options,
                 const std::atomic<bool>* cancel) {
  Analysis a;
  a.rate = options.sample_rate;
  Collector collector(a);
  ScoreStatus status = ScoreStatus::playing;
  std::unique_ptr<OpenScore> open = OpenScore::open_bytes(
      convert_options(options, true), text.data(), text.size(), collector, status, false);
  if (!open) {
    a.failure = status_text(status);
    return a;
  }
  // Must come before the first read, or the notes of that step would be missed.
  open->listen_for_notes(&collector);
  // In steps, so that a cancel is seen soon.
  constexpr std::size_t kStep = std::size_t{1} << 16;
  while (open->read_each(nullptr, kStep) > 0) {
    // This return comes before done(), so a cancelled analysis has unsorted notes and no totals.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      a.cancelled = true;
      return a;
    }
  }
  collector.done();
  if (open->status() != ScoreStatus::ended && open->status() != ScoreStatus::stopped) {
    a.failure = status_text(open->status());
  }
  const ConvertResult result = open->result();
  a.samples = result.sample_count;
  a.errors = result.errors;
  return a;
}

// Rounds once, in units of the last decimal, and then splits, so a carry reaches the minutes. At
// rate 22050, 1322991 samples are 9 short of a minute: they give 60000 thousandths and "1:00.000",
// not "0:60.000".
std::string clock_text(std::uint64_t samples, std::uint32_t rate, unsigned places) {
  static constexpr std::uint64_t kParts[] = {1, 10, 100, 1000};
  places = std::clamp(places, 1u, 3u);
  const std::uint64_t second = kParts[places];
  const std::uint64_t parts = rate == 0 ? 0 : (samples * second + rate / 2) / rate;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%0*llu",
                static_cast<unsigned long long>(parts / (60 * second)),
                static_cast<unsigned long long>(parts / second % 60), static_cast<int>(places),
                static_cast<unsigned long long>(parts % second));
  return text;
}

Rendering render(std::string_view text, const ScoreOptions& options,
                 std::uint32_t from, const std::atomic<bool>* cancel) {
  Rendering r;
  r.rate = options.sample_rate;
  Analysis messages;
  Collector collector(messages);
  ScoreStatus status = ScoreStatus::playing;
  std::unique_ptr<OpenScore> open = OpenScore::open_bytes(
      convert_options(options, false), text.data(), text.size(), collector, status, true);
  if (!open) {
    r.problem = status_text(status);
    return r;
  }
  WaveShape shape;
  shape.rate = r.rate;
  shape.bits = open->stem_bytes_per_frame() * 8;
  shape.channels = open->channels();
  r.channels = open->channels();
  const unsigned width = open->bytes_per_frame();
  // Leaves room for the head, which is written over once the data's length is known. This rests on
  // wave_head giving the same size for both lengths.
  r.wave.resize(wave_head(shape, 0).size);
  std::uint8_t block[8192];
  const std::size_t frames = sizeof block / width;
  std::uint64_t at = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      r.cancelled = true;
      r.problem = "the rendering was cancelled";
      r.wave.clear();
      return r;
    }
    const std::size_t made = open->read(block, frames);
    // Only the frames from `from` on go into the file.
    const std::uint64_t end = at + made;
    if (end > from) {
      // With 4096 frames a block and `from` at 5000, the first block is dropped whole and the
      // second, starting at 4096, skips 904 frames.
      const std::size_t skip = at >= from ? 0 : static_cast<std::size_t>(from - at);
      r.wave.insert(r.wave.end(), block + skip * width, block + made * width);
    }
    at = end;
    // A short block marks the end. A score that fills its last block exactly takes one more read,
    // which makes 0 frames.
    if (made < frames) break;
  }
  if (open->status() != ScoreStatus::ended || open->result().errors != 0) {
    // The score's first error comes before a failure, and the status text is the last resort, so
    // problem names the nearest cause.
    r.problem = messages.first_error;
    if (r.problem.empty()) r.problem = messages.failure.empty() ? status_text(open->status())
                                                                : messages.failure;
    r.wave.clear();
    return r;
  }
  const WaveHead head = wave_head(shape, 0);
  const auto data = static_cast<std::uint32_t>(r.wave.size() - head.size);
  const WaveHead final_head = wave_head(shape, data);
  std::copy(final_head.bytes.begin(), final_head.bytes.begin() + static_cast<std::ptrdiff_t>(final_head.size),
            r.wave.begin());
  const WaveTail tail = wave_tail(shape, data);
  r.wave.insert(r.wave.end(), tail.bytes.begin(), tail.bytes.begin() + static_cast<std::ptrdiff_t>(tail.size));
  // A `from` past the end is brought back to the score's length, and the file then holds no
  // samples.
  r.first_sample = static_cast<std::uint32_t>(std::min<std::uint64_t>(from, at));
  r.samples = data / width;
  r.ok = true;
  return r;
}

}  // namespace tinkra::lsp
