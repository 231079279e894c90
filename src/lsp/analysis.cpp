/*
 * Runs a score's text through the engine in two ways: analyse reads it as a check and keeps
 * messages, note events and totals, while render converts it and packs the samples into WAVE
 * bytes. In both, a Collector copies what the engine reports into an Analysis. Totals and final
 * status are asked for after the reading loop, as they describe the whole reading. A score that
 * cannot be opened yields just a status text.
 */
#include "lsp/analysis.h"

#include <cstdio>
#include <memory>

#include "engine/open_score.h"
#include "report/gnu_format.h"
#include "wav/wav_writer.h"

namespace tinkra::lsp {

namespace {

// Holds a reference, so the Analysis must outlive the reading. Messages that are not about the
// score leave no entry in the list; of these, failures become text, a later one replacing an
// earlier.
class Collector : public MessageSink, public NoteSink {
 public:
  explicit Collector(Analysis& into) : into_(into) {}
  void report(const Message& m) override {
    if (!is_score_message(m.id)) {
      if (m.kind() == MessageKind::failure) {
        into_.failure = std::string(message_info(m.id).text);
        if (!m.detail.empty()) into_.failure += ": " + std::string(m.detail);
      }
      return;
    }
    std::string text;
    append_score_text(text, m);
    into_.messages.push_back({m.id, m.kind(), m.line, m.column, std::string(m.command),
                              std::move(text)});
  }
  void note(const NoteEvent& event) override { into_.notes.push_back(event); }

 private:
  Analysis& into_;
};

ConvertOptions convert_options(const ScoreOptions& options, bool check) {
  ConvertOptions o;
  o.sample_rate = options.sample_rate;
  o.tempo_adjust = options.tempo_adjust;
  o.check_only = check;
  o.extra_warnings = true;
  return o;
}

}  // namespace

Analysis analyse(std::string_view text, const ScoreOptions& options) {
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
  open->listen_for_notes(&collector);
  // The samples are not wanted, but reading until nothing is left drives the check through the
  // whole score.
  while (open->read_each(nullptr, SIZE_MAX) > 0) {
  }
  // Any other final status replaces a failure text the collector may have set.
  if (open->status() != ScoreStatus::ended && open->status() != ScoreStatus::stopped) {
    a.failure = status_text(open->status());
  }
  const ConvertResult result = open->result();
  a.samples = result.sample_count;
  a.errors = result.errors;
  return a;
}

std::string clock_text(std::uint64_t samples, std::uint32_t rate) {
  if (rate == 0) return "0:00.000";
  // Half the rate is added to round to the nearest millisecond before splitting, so carries come
  // out right: 1322990 samples at 22050 give 60000 ms, thus "1:00.000".
  const std::uint64_t ms = (samples * 1000 + rate / 2) / rate;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

Rendering render(std::string_view text, const ScoreOptions& options,
                 std::uint32_t from) {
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
  // Leaves room for the header, which needs the data size and is copied in at the end.
  r.wave.resize(WAV_HEADER_SIZE);
  std::uint8_t block[8192];
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t made = open->read(block, sizeof block);
    // Only the frames from `from` on go into the file.
    const std::uint64_t end = at + made;
    if (end > from) {
      // One byte counts as one sample here. With `from` 10000 the first block is passed over, and
      // the second, starting at 8192, loses its first 1808 bytes.
      const std::size_t skip = at >= from ? 0 : static_cast<std::size_t>(from - at);
      r.wave.insert(r.wave.end(), block + skip, block + made);
    }
    at = end;
    if (made < sizeof block) break;
  }
  // Errors in the score discard the wave even when the reading reached its end.
  if (open->status() != ScoreStatus::ended || open->result().errors != 0) {
    for (const ScoreMessage& m : messages.messages) {
      if (m.kind == MessageKind::error) {
        r.problem = std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + m.text;
        break;
      }
    }
    if (r.problem.empty()) r.problem = messages.failure.empty() ? status_text(open->status())
                                                                : messages.failure;
    r.wave.clear();
    return r;
  }
  const auto data = static_cast<std::uint32_t>(r.wave.size() - WAV_HEADER_SIZE);
  const WavHeader header = make_wav_header(data, r.rate, 8);
  std::copy(header.begin(), header.end(), r.wave.begin());
  // A start past the end is cut back to the score's length, giving a file without samples that
  // still counts as ok.
  r.first_sample = static_cast<std::uint32_t>(std::min<std::uint64_t>(from, at));
  r.samples = data;
  r.ok = true;
  return r;
}

}  // namespace tinkra::lsp
