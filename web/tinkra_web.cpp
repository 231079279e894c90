// The browser's entries to the converter, over memory. tinkra_play reads the
// score once, as a check that goes on after errors, and gives the samples
// without a header, every message and every note event: what the page needs
// for one edit. tinkra_convert is one conversion through convert(), the
// WAVE file's bytes out. Messages are records with their text in the gnu
// form; JavaScript reads each result through its fixed layout.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/memory_io.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "engine/open_score.h"
#include "formats/wave.h"
#include "report/gnu_format.h"
#include "abi.h"

namespace {

using tinkra::Message;
using tinkra::MessageKind;
using tinkra::MessageSink;

// Past this many bytes a WAVE file (and its copy handed to the page) would
// crowd the module's memory, which cannot pass 2 GiB: the sink refuses it
// and the conversion ends with a write error instead of running out of
// memory. An hour of 16-bit sound at 65535 Hz (472 MB) still fits.
constexpr std::size_t WAVE_LIMIT = std::size_t{512} << 20;
// Records kept per conversion; a score of binary garbage can give a warning
// for nearly every byte, and the page shows at most this many.
constexpr std::uint32_t RECORD_LIMIT = 5000;

// Tells the page how far the conversion has come: `done` of `total` lines.
EM_JS(void, report_progress, (double done, double total), {
  if (Module["onProgress"]) Module["onProgress"](done, total);
});

// The lines of the score: line feeds, and a last line without one.
std::size_t line_count(const char* data, std::size_t size) {
  std::size_t lines = static_cast<std::size_t>(std::count(data, data + size, '\n'));
  return lines + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
}

// Every message as a record: line, column, voice, kind, id and the length of
// the command as written, as 32-bit words, then the text's length and its
// bytes, padded to a word.
class MessageRecords : public MessageSink {
 public:
  MessageRecords(std::size_t lines, tinkra::GnuNames names)
      : lines_(lines), names_(names) {}

  // A read per line (more for a line cut into pieces): reported at each
  // hundredth of the lines.
  void progress(std::int32_t read_count) override {
    if (lines_ == 0) return;
    std::size_t done = std::min(static_cast<std::size_t>(read_count), lines_);
    std::size_t step = lines_ / 100 + 1;
    if (done / step != last_step_) {
      last_step_ = done / step;
      report_progress(static_cast<double>(done), static_cast<double>(lines_));
    }
  }

  void report(const Message& m) override {
    if (count_ >= RECORD_LIMIT) {
      ++dropped_;
      return;
    }
    ++count_;
    text_.clear();
    tinkra::append_gnu(text_, m, names_);
    if (!text_.empty() && text_.back() == '\n') text_.pop_back();
    put(static_cast<std::uint32_t>(m.line));
    put(static_cast<std::uint32_t>(m.column));
    put(static_cast<std::uint32_t>(m.voice));
    put(static_cast<std::uint32_t>(m.kind()));
    put(static_cast<std::uint32_t>(m.id));
    put(static_cast<std::uint32_t>(m.command.size()));
    put(static_cast<std::uint32_t>(text_.size()));
    bytes_.insert(bytes_.end(), text_.begin(), text_.end());
    bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::uint32_t count() const { return count_; }
  std::uint32_t dropped() const { return dropped_; }

 private:
  void put(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes_.push_back((word >> (8 * i)) & 0xFF);
  }

  std::size_t lines_;
  tinkra::GnuNames names_;
  std::string text_;
  std::vector<std::uint8_t> bytes_;
  std::size_t last_step_ = static_cast<std::size_t>(-1);
  std::uint32_t count_ = 0;
  std::uint32_t dropped_ = 0;
};

// Every note event as seven 32-bit words: voice, table entry (-1 for a
// rest), volume, first sample, end sample, line and column of the command.
class NoteRecords : public tinkra::NoteSink {
 public:
  void note(const tinkra::NoteEvent& e) override {
    for (std::int64_t word : {std::int64_t{e.voice}, std::int64_t{e.note},
                              std::int64_t{e.volume},
                              static_cast<std::int64_t>(e.start_sample),
                              static_cast<std::int64_t>(e.end_sample),
                              std::int64_t{e.line}, std::int64_t{e.column}}) {
      const auto w = static_cast<std::uint32_t>(word);
      for (int i = 0; i < 4; ++i) bytes.push_back((w >> (8 * i)) & 0xFF);
    }
    ++count;
  }
  std::vector<std::uint8_t> bytes;
  std::uint32_t count = 0;
};

using tinkra_web::OPTION_CHECK_ONLY;
using tinkra_web::OPTION_EXTRA_WARNINGS;
using tinkra_web::OPTION_TEMPO_ADJUST;
using tinkra_web::OPTION_EVERY_ERROR;
using tinkra_web::OPTION_PHASE_LINEAR;
using tinkra_web::OPTION_PHASE_MINIMUM;

// The engine's options from the words JavaScript passes. Every option is
// checked before anything is read; a word too wide for its field becomes
// 255, which none accepts, rather than its low byte, which one might.
tinkra::ConvertOptions options_from(std::uint32_t sample_rate, std::uint32_t options,
                                    std::uint32_t rendering, std::uint32_t bits,
                                    std::uint32_t muted_voices) {
  const auto narrow = [](std::uint32_t word) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(word, 0xFF));
  };
  tinkra::ConvertOptions opts;
  opts.sample_rate = sample_rate;
  opts.tempo_adjust = (options & OPTION_TEMPO_ADJUST) != 0;
  opts.check_only = (options & OPTION_CHECK_ONLY) != 0;
  opts.extra_warnings = (options & OPTION_EXTRA_WARNINGS) != 0;
  opts.every_error = (options & OPTION_EVERY_ERROR) != 0;
  // Both bits at once ask for a shape that does not exist: a bad option.
  const std::uint32_t phase = options & (OPTION_PHASE_LINEAR | OPTION_PHASE_MINIMUM);
  opts.step_phase = phase == OPTION_PHASE_LINEAR    ? tinkra::StepPhase::linear
                    : phase == OPTION_PHASE_MINIMUM ? tinkra::StepPhase::minimum
                    : phase == 0                    ? tinkra::StepPhase::by_rate
                                                    : static_cast<tinkra::StepPhase>(3);
  opts.rendering = static_cast<tinkra::Rendering>(narrow(rendering));
  opts.bits = narrow(bits);
  opts.muted_voices = narrow(muted_voices);
  return opts;
}

}  // namespace

// What one play of a score gave, read by JavaScript as 32-bit words.
struct WebPlay {
  std::uint32_t completed;  // played to its end without an error
  std::uint32_t sample_count;
  std::uint32_t warnings;
  std::uint32_t errors;
  const std::uint8_t* samples;  // the WAVE data's bytes, without a header
  std::uint32_t samples_size;
  std::uint32_t bits;
  std::uint32_t rate;
  const std::uint8_t* records;
  std::uint32_t records_size;
  std::uint32_t record_count;
  std::uint32_t records_dropped;
  const std::uint8_t* notes;
  std::uint32_t note_count;
  std::uint32_t too_large;  // 1: the samples would have passed WAVE_LIMIT
  std::uint32_t wave_limit;
  std::uint32_t bad_option;  // 1: an option out of range; nothing was read
  // Owned here; JavaScript only reads through the pointers above.
  std::vector<std::uint8_t>* sample_bytes;
  std::vector<std::uint8_t>* record_bytes;
  NoteRecords* note_records;
};
static_assert(sizeof(WebPlay) == tinkra_web::PLAY_WORDS * 4, "the play's words");

// What one conversion gave, read by JavaScript as 32-bit words.
struct WebOutput {
  std::uint32_t completed;
  std::uint32_t sample_count;
  std::uint32_t warnings;
  std::uint32_t errors;
  const std::uint8_t* wave;
  std::uint32_t wave_size;
  const std::uint8_t* records;
  std::uint32_t records_size;
  std::uint32_t record_count;
  std::uint32_t records_dropped;
  std::uint32_t wave_too_large;  // 1: the file would have passed WAVE_LIMIT
  std::uint32_t wave_limit;
  // Owned here; JavaScript only reads through the pointers above.
  std::vector<std::uint8_t>* wave_bytes;
  std::vector<std::uint8_t>* record_bytes;
};
static_assert(sizeof(void*) == 4, "JavaScript reads the result as 32-bit words");
static_assert(sizeof(WebOutput) == tinkra_web::OUTPUT_WORDS * 4, "the conversion's words");
static_assert(static_cast<int>(tinkra::Rendering::exact) == 0 &&
                  static_cast<int>(tinkra::Rendering::plain) == 1 &&
                  static_cast<int>(tinkra::Rendering::band_limited) == 2,
              "the renderings as the page numbers them");

extern "C" {

// The interface's version and layout: the words of tinkra_web::ABI_TABLE,
// and how many there are.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* tinkra_abi() { return tinkra_web::ABI_TABLE; }
EMSCRIPTEN_KEEPALIVE std::uint32_t tinkra_abi_words() {
  return static_cast<std::uint32_t>(std::size(tinkra_web::ABI_TABLE));
}

EMSCRIPTEN_KEEPALIVE void tinkra_free_play(WebPlay* out);

// Converts `size` bytes of score at `score`. `names` holds the score's file
// name and then the WAVE file's, `score_name_size` and the rest of
// `names_size` bytes, which start the messages about each. Returns the
// result, or null when there is no memory even for that; free it with
// tinkra_free.
EMSCRIPTEN_KEEPALIVE WebOutput* tinkra_convert(const char* score,
                                               std::uint32_t size,
                                               const char* names,
                                               std::uint32_t names_size,
                                               std::uint32_t score_name_size,
                                               std::uint32_t sample_rate,
                                               std::uint32_t options,
                                               std::uint32_t rendering,
                                               std::uint32_t bits,
                                               std::uint32_t muted_voices) {
  auto* out = new (std::nothrow) WebOutput{};
  if (out == nullptr) return nullptr;
  out->wave_bytes = new (std::nothrow) std::vector<std::uint8_t>;
  out->record_bytes = new (std::nothrow) std::vector<std::uint8_t>;
  if (out->wave_bytes == nullptr || out->record_bytes == nullptr) {
    delete out->wave_bytes;
    delete out->record_bytes;
    delete out;
    return nullptr;
  }
  const tinkra::ConvertOptions opts =
      options_from(sample_rate, options, rendering, bits, muted_voices);

  tinkra::MemoryScore source(score, size);
  tinkra::MemoryWave sink(WAVE_LIMIT);
  std::string_view all_names(names, names_size);
  score_name_size = std::min(score_name_size, names_size);
  MessageRecords records(line_count(score, size), {all_names.substr(0, score_name_size),
                                  all_names.substr(score_name_size)});
  tinkra::ConvertResult r = tinkra::convert(opts, source, sink, records);
  out->wave_bytes->swap(sink.bytes());
  out->record_bytes->swap(records.bytes());
  out->completed = r.completed ? 1 : 0;
  out->sample_count = r.sample_count;
  out->warnings = r.warnings;
  out->errors = r.errors;
  out->wave = out->wave_bytes->data();
  out->wave_size = static_cast<std::uint32_t>(out->wave_bytes->size());
  out->records = out->record_bytes->data();
  out->records_size = static_cast<std::uint32_t>(out->record_bytes->size());
  out->record_count = records.count();
  out->records_dropped = records.dropped();
  out->wave_too_large = sink.too_large() ? 1 : 0;
  out->wave_limit = static_cast<std::uint32_t>(WAVE_LIMIT);
  return out;
}

// Plays `size` bytes of score at `score` once, with the options of
// tinkra_convert; a check goes on after an error, and then no sound counts.
// Returns the result, or null when there is no memory even for that; free
// it with tinkra_free_play.
EMSCRIPTEN_KEEPALIVE WebPlay* tinkra_play(const char* score, std::uint32_t size,
                                          const char* names,
                                          std::uint32_t names_size,
                                          std::uint32_t score_name_size,
                                          std::uint32_t sample_rate,
                                          std::uint32_t options,
                                          std::uint32_t rendering,
                                          std::uint32_t bits,
                                          std::uint32_t muted_voices) {
  auto* out = new (std::nothrow) WebPlay{};
  if (out == nullptr) return nullptr;
  out->sample_bytes = new (std::nothrow) std::vector<std::uint8_t>;
  out->record_bytes = new (std::nothrow) std::vector<std::uint8_t>;
  out->note_records = new (std::nothrow) NoteRecords;
  if (out->sample_bytes == nullptr || out->record_bytes == nullptr ||
      out->note_records == nullptr) {
    tinkra_free_play(out);
    return nullptr;
  }
  tinkra::ConvertOptions opts =
      options_from(sample_rate, options, rendering, bits, muted_voices);
  opts.check_only = true;

  std::string_view all_names(names, names_size);
  score_name_size = std::min(score_name_size, names_size);
  MessageRecords records(line_count(score, size), {all_names.substr(0, score_name_size),
                                  all_names.substr(score_name_size)});
  tinkra::ScoreStatus status;
  auto open = tinkra::OpenScore::open_bytes(opts, score, size, records, status);
  if (!open) {
    // Said as convert() says it.
    Message failed(status == tinkra::ScoreStatus::bad_option ? tinkra::MessageId::bad_option
                                                              : tinkra::MessageId::out_of_memory);
    const std::string problem = tinkra::option_problem(opts);
    failed.detail = problem;
    records.report(failed);
    out->bad_option = status == tinkra::ScoreStatus::bad_option ? 1 : 0;
    out->record_bytes->swap(records.bytes());
    out->records = out->record_bytes->data();
    out->records_size = static_cast<std::uint32_t>(out->record_bytes->size());
    out->record_count = records.count();
    return out;
  }
  open->listen_for_notes(out->note_records);
  std::vector<std::uint8_t>& samples = *out->sample_bytes;
  const unsigned width = open->bytes_per_frame();
  const std::size_t limit = WAVE_LIMIT - tinkra::WAV_HEADER_SIZE;
  constexpr std::size_t kBlock = 1 << 16;  // frames a read
  bool too_large = false;
  try {
    for (;;) {
      const std::size_t at = samples.size();
      if (at + kBlock * width > limit) {
        too_large = true;
        break;
      }
      samples.resize(at + kBlock * width);
      const std::size_t n = open->read(samples.data() + at, kBlock);
      samples.resize(at + n * width);
      if (n < kBlock) break;
    }
  } catch (const std::bad_alloc&) {
    too_large = true;
  }
  tinkra::ConvertResult r = open->result();
  if (!too_large) {
    Message closing(tinkra::MessageId::checked);
    closing.summary = {r.sample_count, sample_rate, r.warnings, r.errors};
    records.report(closing);
  }
  out->completed = r.completed && !too_large ? 1 : 0;
  out->sample_count = r.sample_count;
  out->warnings = r.warnings;
  out->errors = r.errors;
  out->samples = samples.data();
  out->samples_size = static_cast<std::uint32_t>(samples.size());
  out->bits = width * 8;
  out->rate = sample_rate;
  out->record_bytes->swap(records.bytes());
  out->records = out->record_bytes->data();
  out->records_size = static_cast<std::uint32_t>(out->record_bytes->size());
  out->record_count = records.count();
  out->records_dropped = records.dropped();
  out->notes = out->note_records->bytes.data();
  out->note_count = out->note_records->count;
  out->too_large = too_large ? 1 : 0;
  out->wave_limit = static_cast<std::uint32_t>(WAVE_LIMIT);
  return out;
}

EMSCRIPTEN_KEEPALIVE void tinkra_free_play(WebPlay* out) {
  if (out == nullptr) return;
  delete out->sample_bytes;
  delete out->record_bytes;
  delete out->note_records;
  delete out;
}

EMSCRIPTEN_KEEPALIVE void tinkra_free(WebOutput* out) {
  if (out == nullptr) return;
  delete out->wave_bytes;
  delete out->record_bytes;
  delete out;
}

}  // extern "C"
