#include "capi/score_handle.h"

#include <cstddef>
#include <cstring>

#include "common/memory_io.h"
#include "common/messages.h"
#include "engine/gnu_format.h"

namespace tinkra::capi {

namespace {

constexpr std::uint32_t MAX_SAMPLE_RATE = 65535;
constexpr std::uint32_t ALL_VOICES = (1u << 6) - 1;

// The records of every warning, error and failure, with the text in the
// form compilers use.
class RecordSink : public MessageSink {
 public:
  RecordSink(tinkra_score& score) : score_(score) {}

  void report(const Message& m) override {
    const MessageKind kind = m.kind();
    if (kind == MessageKind::notice) return;
    if (m.id == MessageId::data_too_large) too_large_ = true;
    if (kind == MessageKind::failure) failed_ = true;
    std::string text;
    append_gnu(text, m, GnuNames{score_.score_name, "wave"});
    if (!text.empty() && text.back() == '\n') text.pop_back();
    score_.texts.push_back(std::move(text));
    tinkra_message record{};
    record.line = m.line;
    record.column = m.column;
    record.voice = m.voice + 1;
    record.kind = kind == MessageKind::warning ? TINKRA_WARNING
                  : kind == MessageKind::error ? TINKRA_ERROR
                                               : TINKRA_FAILURE;
    score_.messages.push_back(record);
  }

  // The texts stay where they are from now on: point the records at them.
  void link_texts() {
    for (std::size_t i = 0; i < score_.messages.size(); ++i) {
      score_.messages[i].text = score_.texts[i].c_str();
    }
  }

  bool too_large() const { return too_large_; }
  bool failed() const { return failed_; }

 private:
  tinkra_score& score_;
  bool too_large_ = false;
  bool failed_ = false;
};

bool is_flag(int value) { return value == 0 || value == 1; }

}  // namespace

tinkra_result read_options(const tinkra_options* given, ConvertOptions& options,
                           std::string& score_name) {
  tinkra_options o;
  tinkra_options_init(&o);
  if (given != nullptr) {
    // Every version so far has the same fields; a larger struct comes from
    // a newer header whose fields this library cannot honour.
    if (given->struct_size != sizeof(tinkra_options)) {
      return TINKRA_ERROR_OPTIONS_SIZE;
    }
    std::memcpy(&o, given, sizeof o);
  }
  if (o.sample_rate == 0 || o.sample_rate > MAX_SAMPLE_RATE) return TINKRA_ERROR_RATE;
  if (!is_flag(o.band_limited) || !is_flag(o.tempo_adjust) ||
      !is_flag(o.check_only) || !is_flag(o.extra_warnings)) {
    return TINKRA_ERROR_FLAG;
  }
  if (o.bits != 0 && o.bits != 8 && o.bits != 16) return TINKRA_ERROR_BITS;
  if (o.bits == 16 && o.band_limited == 0) return TINKRA_ERROR_BITS;
  if ((o.muted_voices & ~ALL_VOICES) != 0) return TINKRA_ERROR_MUTE;

  options = ConvertOptions{};
  options.sample_rate = o.sample_rate;
  options.tempo_adjust = o.tempo_adjust == 1;
  options.rendering = o.band_limited == 1 ? Rendering::band_limited : Rendering::exact;
  options.bits = static_cast<std::uint8_t>(o.bits == 0 ? (o.band_limited ? 16 : 8) : o.bits);
  options.muted_voices = static_cast<std::uint8_t>(o.muted_voices);
  options.check_only = o.check_only == 1;
  options.extra_warnings = o.extra_warnings == 1;
  score_name = o.score_name != nullptr ? o.score_name : "score";
  return TINKRA_OK;
}

tinkra_result open_score(tinkra_score& score, const void* data, std::size_t size) {
  // The source reads the caller's bytes only while this call runs.
  MemoryScore source(data, size);
  MemoryWave sink(SIZE_MAX);
  RecordSink records(score);
  const ConvertResult result = convert(score.options, source, sink, records);
  records.link_texts();
  score.bits = score.options.rendering == Rendering::band_limited ? score.options.bits : 8;
  if (result.errors > 0) return TINKRA_ERROR_SCORE;
  if (records.too_large()) return TINKRA_ERROR_TOO_LARGE;
  if (!result.completed || records.failed()) return TINKRA_ERROR_INTERNAL;
  if (score.options.check_only) return TINKRA_OK;
  score.wave.swap(sink.bytes());
  if (score.wave.size() < WAVE_HEADER_SIZE) return TINKRA_ERROR_INTERNAL;
  score.frame_count = (score.wave.size() - WAVE_HEADER_SIZE) / (score.bits / 8);
  score.has_sound = true;
  return TINKRA_OK;
}

}  // namespace tinkra::capi
