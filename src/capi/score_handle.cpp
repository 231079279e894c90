#include "capi/score_handle.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <sched.h>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "engine/buffer_maker.h"
#include "formats/note_event.h"
#include "report/gnu_format.h"
#include "tone/pitch.h"

namespace tinkra::capi {

namespace {

constexpr std::uint32_t ALL_VOICES = (1u << 6) - 1;

// The records of every warning, error and failure, with the text in the
// form compilers use, and of every note event.
class Records : public MessageSink, public NoteSink {
 public:
  explicit Records(tinkra_score& score)
      : score_(score),
        timing_(make_timing_base(score.options.sample_rate, score.options.tempo_adjust)) {}

  void report(const Message& m) override {
    const MessageKind kind = m.kind();
    if (kind == MessageKind::notice) return;
    if (m.id == MessageId::data_too_large) too_large_ = true;
    if (m.id == MessageId::bad_loop) bad_loop_ = true;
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
    record.id = message_number(m.id);
    record.name = message_name(m.id);
    record.length = m.line > 0 ? static_cast<std::int32_t>(m.command.size()) : 0;
    score_.messages.push_back(record);
  }

  void note(const NoteEvent& e) override {
    const double rate = score_.options.sample_rate;
    tinkra_note record{};
    record.voice = e.voice + 1;
    record.note = e.note;
    record.volume = e.volume;
    record.line = e.line;
    record.column = e.column;
    record.start_frame = e.start_sample;
    record.end_frame = e.end_sample;
    record.start_seconds = static_cast<double>(e.start_sample) / rate;
    record.end_seconds = static_cast<double>(e.end_sample) / rate;
    record.frequency = played_frequency(e.note, timing_);
    record.midi_key = e.note < 0 ? -1 : midi_key(e.note);
    score_.notes.push_back(record);
  }

  // The texts stay where they are from now on: point the records at them.
  void link_texts() {
    for (std::size_t i = 0; i < score_.messages.size(); ++i) {
      score_.messages[i].text = score_.texts[i].c_str();
    }
  }

  bool too_large() const { return too_large_; }
  bool bad_loop() const { return bad_loop_; }

 private:
  tinkra_score& score_;
  TimingBase timing_;  // of the options, for the notes' frequencies
  bool too_large_ = false;
  bool bad_loop_ = false;
};

bool is_flag(int value) { return value == 0 || value == 1; }

tinkra_result code_of(ScoreStatus status) {
  switch (status) {
    case ScoreStatus::out_of_memory:
      return TINKRA_ERROR_NO_MEMORY;
    case ScoreStatus::bad_option:  // what the checks before let through
      return TINKRA_ERROR_OPTION;
    default:
      return TINKRA_ERROR_INTERNAL;
  }
}

}  // namespace

tinkra_result code_of_problem(std::string_view problem) {
  constexpr std::pair<std::string_view, tinkra_result> kCodes[] = {
      {"sample_rate", TINKRA_ERROR_RATE},     {"bits", TINKRA_ERROR_BITS},
      {"gain", TINKRA_ERROR_GAIN},            {"normalize", TINKRA_ERROR_GAIN},
      {"muted_voices", TINKRA_ERROR_MUTE},    {"loop", TINKRA_ERROR_LOOP},
      {"fade_ms", TINKRA_ERROR_LOOP},         {"threads", TINKRA_ERROR_THREADS},
      {"step_phase", TINKRA_ERROR_PHASE},     {"rendering", TINKRA_ERROR_RENDERING}};
  const std::string_view field = problem.substr(std::string_view("bad option ").size());
  for (const auto& [start, code] : kCodes) {
    if (field.starts_with(start)) return code;
  }
  return TINKRA_ERROR_OPTION;
}

namespace {

// The reading that makes samples, brought to the handle's position: a new
// one when there is none or it has passed the position, moved on to the
// position without making the frames before it.
tinkra_result catch_up(tinkra_score& score) {
  if (!score.playing || score.made > score.position) {
    score.playing.reset();
    score.made = 0;
    const tinkra_result r = open_reading(score, score.playing);
    if (r != TINKRA_OK) return r;
  }
  if (score.made < score.position && score.playing->seek(score.position) != score.position) {
    const tinkra_result r = code_of(score.playing->status());
    score.playing.reset();
    return r;
  }
  score.made = score.position;
  return TINKRA_OK;
}

}  // namespace

// The library's numbers of the step's shapes are the engine's.
static_assert(TINKRA_PHASE_BY_RATE == static_cast<int>(StepPhase::by_rate) &&
              TINKRA_PHASE_LINEAR == static_cast<int>(StepPhase::linear) &&
              TINKRA_PHASE_MINIMUM == static_cast<int>(StepPhase::minimum));

tinkra_result read_options(const tinkra_options* given, ConvertOptions& options,
                           std::string& score_name, std::string* problem, bool start_crew) {
  std::string unused;
  std::string& text = problem != nullptr ? *problem : unused;
  text.clear();
  const auto bad = [&](tinkra_result code, const char* field, long long value,
                       std::string_view accepted) {
    text = std::string("bad option ") + field + "=" + std::to_string(value) + ": " +
           std::string(accepted);
    return code;
  };
  tinkra_options o;
  tinkra_options_init(&o);
  if (given != nullptr) {
    // The first version ended at score_name; the fields after it came later,
    // and an older struct leaves them at their defaults. A larger struct
    // comes from a newer header: fine while its fields ask for nothing new.
    const std::size_t size = given->struct_size;
    if (size < offsetof(tinkra_options, gain_centibels)) {
      return bad(TINKRA_ERROR_OPTIONS_SIZE, "struct_size", static_cast<long long>(size),
                 "smaller than the first version's options (use tinkra_options_init)");
    }
    if (size > sizeof(tinkra_options)) {
      const auto* tail = reinterpret_cast<const unsigned char*>(given) + sizeof(tinkra_options);
      if (std::any_of(tail, tail + (size - sizeof(tinkra_options)),
                      [](unsigned char b) { return b != 0; })) {
        return bad(TINKRA_ERROR_OPTIONS_SIZE, "struct_size", static_cast<long long>(size),
                   "a field that this version of the library does not have is set");
      }
    }
    std::memcpy(&o, given, std::min(size, sizeof o));
    o.struct_size = sizeof o;
  }
  // What the engine's options cannot hold is checked here; the engine checks
  // every range and what goes with what.
  const std::pair<const char*, int> flags[] = {
      {"band_limited", o.band_limited}, {"tempo_adjust", o.tempo_adjust},
      {"check_only", o.check_only},     {"extra_warnings", o.extra_warnings},
      {"loop_points", o.loop_points},   {"normalize", o.normalize},
      {"stereo", o.stereo}};
  for (const auto& [field, value] : flags) {
    if (!is_flag(value)) return bad(TINKRA_ERROR_FLAG, field, value, "a yes/no option is 0 or 1");
  }
  // The flag of the first version asks for the band-limited rendering as
  // the value that came after it does; with the rendering's 0 it still does.
  const RenderingInfo* chosen = find_library_rendering(o.rendering);
  if (chosen == nullptr) {
    return bad(TINKRA_ERROR_RENDERING, "rendering", o.rendering, rendering_values(true));
  }
  const Rendering rendering = o.band_limited == 1 ? Rendering::band_limited : chosen->id;
  const bool wide = can(rendering, Capability::bits);
  if (o.bits != 0 && o.bits != 8 && o.bits != 16 && o.bits != 24) {
    return bad(TINKRA_ERROR_BITS, "bits", o.bits, "0 (the rendering's own), 8, 16 or 24");
  }
  if (o.bits > 8 && !wide) {
    return bad(TINKRA_ERROR_BITS, "bits", o.bits,
               "only " + renderings_that_can(Capability::bits) + " makes 16 or 24 bits");
  }
  if ((o.muted_voices & ~ALL_VOICES) != 0) {
    return bad(TINKRA_ERROR_MUTE, "muted_voices", o.muted_voices, "bits 0 to 5, one per voice");
  }
  if (o.loop_from < 0) {
    return bad(TINKRA_ERROR_LOOP, "loop_from", o.loop_from,
               "a line of the score from 1, or 0 for none");
  }
  if (o.step_phase > TINKRA_PHASE_MINIMUM) {
    return bad(TINKRA_ERROR_PHASE, "step_phase", o.step_phase,
               "by_rate (0), linear (1) or minimum (2)");
  }

  options = ConvertOptions{};
  options.sample_rate = o.sample_rate;
  options.tempo_adjust = o.tempo_adjust == 1;
  options.rendering = rendering;
  options.bits = static_cast<std::uint8_t>(o.bits == 0 ? (wide ? 16 : 8) : o.bits);
  options.muted_voices = static_cast<std::uint8_t>(o.muted_voices);
  options.check_only = o.check_only == 1;
  options.extra_warnings = o.extra_warnings == 1;
  options.gain_centibels = o.gain_centibels;
  // Passes without a line named: the loop starts at the first line that
  // plays, as the program's --loops alone.
  options.loop_from = o.loop_from == 0 && o.loops > 1 ? LOOP_FROM_FIRST_PLAYING_LINE : o.loop_from;
  options.loops = o.loops == 0 ? 1 : o.loops;
  options.fade_ms = o.fade_ms;
  options.loop_points = o.loop_points == 1;
  options.step_phase = static_cast<StepPhase>(o.step_phase);
  options.normalize = o.normalize == 1;
  options.normalize_centibels = o.normalize_centibels;
  options.stereo = o.stereo == 1;
  if (const tinkra_result r = read_table_fields(o, options, text); r != TINKRA_OK) return r;
  if (std::string found = option_problem(options); !found.empty()) {
    text = std::move(found);
    return code_of_problem(text);
  }
  if (start_crew && makes_on_crew(options) && !options.check_only) {
    // The rendering's threads take no signal: the caller's own threads do.
    // No count asked for: the processors this process may run on, up to six.
    unsigned helpers = crew_helpers(o.threads);
#ifndef __EMSCRIPTEN__  // WebAssembly's build has no processors to ask about
    cpu_set_t allowed;
    if (o.threads == 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      helpers = static_cast<unsigned>(std::clamp(CPU_COUNT(&allowed) - 1, 0, 5));
    }
#endif
    options.crew = std::make_shared<CrewOnCall>(helpers);
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    options.crew->get();
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  // The messages are the gnu form's: with its warnings, every message of
  // the line of a first error, as the program gives them.
  options.every_error = options.extra_warnings;
  score_name = o.score_name != nullptr ? o.score_name : "score";
  return TINKRA_OK;
}

tinkra_result open_reading(tinkra_score& score, std::unique_ptr<OpenScore>& reading,
                           bool stems) {
  ScoreStatus status = ScoreStatus::playing;
  reading = OpenScore::open_bytes(score.options, score.text.data(), score.text.size(),
                                  score.silent, status);
  if (!reading) return code_of(status);
  for (int voice = 0; stems && voice < CHANNEL_COUNT; ++voice) {
    if (((score.stems >> voice) & 1) && !reading->add_stem(voice)) {
      reading.reset();
      return TINKRA_ERROR_NO_MEMORY;
    }
  }
  if (score.gain != 0) reading->set_gain(score.gain);
  return TINKRA_OK;
}

ScratchBlocks scratch_blocks(tinkra_score& score) {
  ScratchBlocks blocks{};
  for (std::size_t i = 0; i < buffer_count(score); ++i) {
    blocks[i] = score.scratch.data() + i * SCRATCH_FRAMES * SCRATCH_FRAME_BYTES;
  }
  return blocks;
}

std::size_t buffer_count(const tinkra_score& score) {
  return 1 + static_cast<std::size_t>(std::popcount(score.stems));
}

tinkra_result choose_stems(tinkra_score& score, std::uint8_t voices) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  const std::size_t block = SCRATCH_FRAMES * SCRATCH_FRAME_BYTES;
  score.scratch.resize(block * (1 + static_cast<std::size_t>(std::popcount(voices))));
  if (voices != score.stems) {
    score.stems = voices;
    score.playing.reset();
    score.made = 0;
  }
  return TINKRA_OK;
}

tinkra_result open_score(tinkra_score& score, const void* data, std::size_t size) {
  score.text.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  score.bits = output_bits(score.options);

  // The first reading times the score and makes no sample: the messages,
  // the note events and the length, before any frame is asked for.
  Records records(score);
  ScoreStatus status = ScoreStatus::playing;
  std::unique_ptr<OpenScore> timing = OpenScore::open_bytes(
      score.options, score.text.data(), score.text.size(), records, status, false);
  if (!timing) return code_of(status);
  timing->listen_for_notes(&records);
  while (timing->read_each(nullptr, SIZE_MAX) > 0) {
  }
  records.link_texts();
  const ConvertResult result = timing->result();
  if (timing->status() == ScoreStatus::out_of_memory) return TINKRA_ERROR_NO_MEMORY;
  if (records.bad_loop()) return TINKRA_ERROR_LOOP;
  if (result.errors > 0) return TINKRA_ERROR_SCORE;
  if (records.too_large()) return TINKRA_ERROR_TOO_LARGE;
  if (timing->status() != ScoreStatus::ended) return TINKRA_ERROR_INTERNAL;
  // The piano roll's order: by start, then by voice.
  std::stable_sort(score.notes.begin(), score.notes.end(),
                   [](const tinkra_note& a, const tinkra_note& b) {
                     return a.start_frame != b.start_frame ? a.start_frame < b.start_frame
                                                           : a.voice < b.voice;
                   });
  if (score.options.check_only) return TINKRA_OK;
  score.frame_count = result.sample_count;
  score.loop_start = result.loop_start;
  score.loop_end = result.loop_end;
  score.sounding = result.sounding_voices;
  score.has_sound = true;
  score.scratch.resize(SCRATCH_FRAMES * SCRATCH_FRAME_BYTES);
  if (score.options.normalize) {
    // A reading that makes every sample finds the peak, and the gain that
    // brings it to the target.
    std::unique_ptr<OpenScore> measure;
    const tinkra_result r = open_reading(score, measure, false);
    if (r != TINKRA_OK) return r;
    while (measure->read(score.scratch.data(), SCRATCH_FRAMES) == SCRATCH_FRAMES) {
    }
    if (measure->status() != ScoreStatus::ended) return code_of(measure->status());
    score.gain = normalizing_gain(score.options, measure->result().peak);
  }
  return catch_up(score);
}

tinkra_result read_frames(tinkra_score& score, void* const* outs, std::size_t frames,
                          SampleForm form, std::size_t& made) {
  made = 0;
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  tinkra_result r = catch_up(score);
  if (r != TINKRA_OK) return r;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(frames, score.frame_count - score.position));
  const std::size_t n = score.playing->read_each(outs, want, form);
  if (n != want) {
    // The reading cannot go on; the next call starts one again at the
    // position, which has not moved.
    r = code_of(score.playing->status());
    score.playing.reset();
    return r;
  }
  score.position += n;
  score.made += n;
  made = n;
  return TINKRA_OK;
}

}  // namespace tinkra::capi
