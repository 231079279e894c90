#include "engine/playback.h"

#include <algorithm>

#include "engine/conversion.h"
#include "engine/line_checks.h"
#include "engine/score_loop.h"
#include "score/command_error.h"
#include "score/text_checks.h"
#include "tone/note.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kNoLimit = UINT32_MAX;

class VoiceReporter : public Reporter {
 public:
  VoiceReporter(Conversion& conv, int voice) : conv_(conv), voice_(voice) {}
  void warn(MessageId id, const Token& token) override {
    report_command(conv_, voice_, id, token);
  }

 private:
  Conversion& conv_;
  int voice_;
};

// How many samples can be made before some channel needs its next command:
// 0 when no channel has time left. A channel whose note was too short to cover
// the time it owed runs its next command after one sample.
std::uint32_t samples_until_next_command(const Conversion& conv) {
  const std::uint32_t t = conv.tone.timing.tick_step;
  std::uint32_t run = kNoLimit;
  bool any_time_left = false;
  for (const Channel& ch : conv.tone.channels) {
    if (ch.remaining > 0) {
      any_time_left = true;
      std::uint32_t r = static_cast<std::uint32_t>(ch.remaining);
      run = std::min(run, r / t + (r % t != 0));
    } else if (ch.remaining != ENDED_MARK) {
      run = 1;
    }
  }
  if (!any_time_left) return 0;
  return std::min(run, conv.most_per_turn);
}

// Takes `count` samples' time off every channel that has not ended.
void take_time(Conversion& conv, std::uint32_t count) {
  ToneGenerator& tone = conv.tone;
  const std::uint32_t ticks = count * tone.timing.tick_step;
  for (Channel& ch : tone.channels) {
    if (ch.remaining != ENDED_MARK) {
      ch.remaining = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(ch.remaining) - ticks);
    }
  }
  conv.sample_count += count;
}

// Hands on the voice's note or rest, now that the voice moves on.
void close_note(Conversion& conv, int voice) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << voice);
  if (!(conv.notes_open & bit)) return;
  conv.notes_open = static_cast<std::uint8_t>(conv.notes_open & ~bit);
  NoteEvent& event = conv.open_notes[static_cast<std::size_t>(voice)];
  event.end_sample = conv.sample_count;
  conv.notes->note(event);
}

void open_note(Conversion& conv, int voice, int note, std::int32_t before,
               const Channel& ch, const Token& token) {
  const std::uint32_t t = conv.tone.timing.tick_step;
  NoteEvent& event = conv.open_notes[static_cast<std::size_t>(voice)];
  event.voice = voice;
  event.note = note;
  event.volume = conv.voices[static_cast<std::size_t>(voice)].settings.volume;
  event.tempo = conv.voices[static_cast<std::size_t>(voice)].settings.tempo;
  const std::int64_t from = before == ENDED_MARK ? 0 : before;
  const std::int64_t start = static_cast<std::int64_t>(conv.sample_count) * t + from;
  event.start_tick = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
  event.end_tick =
      event.start_tick + (static_cast<std::uint32_t>(ch.remaining) -
                          static_cast<std::uint32_t>(from));
  event.start_sample = conv.sample_count;
  event.line = conv.reader.file_line;
  event.column = column_of(conv.reader, token.start);
  event.pass = conv.loop.pass;
  conv.notes_open = static_cast<std::uint8_t>(conv.notes_open | 1u << voice);
}

// A message about the text of the current line at `position`, with no
// command to show.
void report_text(Conversion& conv, MessageId id, const char* position,
                 int voice = -1) {
  Message m(id);
  m.line = conv.reader.file_line;
  m.column = column_of(conv.reader, position);
  m.voice = voice;
  report(conv, m);
}

// What the reader quietly does to the score's text.
void warn_of_the_text(Conversion& conv) {
  std::array<TextFinding, 2> findings;
  const std::size_t found = check_line_text(conv.reader, conv.last_read_cut, findings);
  for (std::size_t i = 0; i < found; ++i) {
    report_text(conv, findings[i].id, findings[i].position);
  }
  conv.last_read_cut = is_cut(conv.reader);
}

void warn_of_a_seventh_voice(Conversion& conv) {
  TextFinding finding;
  if (find_seventh_voice(conv.voices, finding)) {
    report_text(conv, finding.id, finding.position, finding.voice);
  }
}

}  // namespace

Conversion::Conversion(const ConvertOptions& options, ByteSource& score,
                       MessageSink& messages)
    : options(options), messages(messages), reader(score) {
  tone.timing = make_timing_base(options.sample_rate, options.tempo_adjust);
}

void report(Conversion& conv, const Message& message) {
  if (!message_info(message.id).in_classic && !conv.options.extra_warnings) {
    return;
  }
  switch (message.kind()) {
    case MessageKind::warning:
      ++conv.warnings;
      break;
    case MessageKind::error:
      ++conv.errors;
      break;
    case MessageKind::failure:
      // A check that has to stop did not find the score sound.
      if (conv.options.check_only) ++conv.errors;
      break;
    default:
      break;
  }
  if (holds_lines(conv) && is_score_message(message.id)) {
    hold_message(conv, message);
    return;
  }
  give_held_messages(conv);
  conv.messages.report(message);
}

void report_command(Conversion& conv, int voice, MessageId id,
                    const Token& token) {
  Message m;
  m.id = id;
  m.command = {token.start, static_cast<std::size_t>(token.end - token.start)};
  m.line = conv.reader.file_line;
  m.column = column_of(conv.reader, token.start);
  m.voice = voice;
  report(conv, m);
}

void stop(Conversion& conv, MessageId id) {
  Message m(id);
  if (id == MessageId::read_error) m.system_error = conv.reader.source->last_error();
  report(conv, m);
  throw Stopped{};
}

bool read_line(Conversion& conv) {
  ScoreReader& reader = conv.reader;
  reader.read_count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(reader.read_count) + 1);
  conv.messages.progress(reader.read_count);
  if (conv.loop.from_line != 0 && !conv.loop.found) find_loop(conv);
  for (bool read = false; !read;) {
    switch (read_line_text(reader)) {
      case LineRead::end_of_text:
        // A loop goes back to its first line for another pass.
        if (!next_pass(conv)) return false;
        break;
      case LineRead::failed:
        stop(conv, MessageId::read_error);
      case LineRead::line:
        read = true;
        break;
    }
  }
  mark_loop_start(conv);
  if (conv.options.extra_warnings) warn_of_the_text(conv);
  split_line(reader.line_buffer, conv.voices);
  if (conv.options.extra_warnings) warn_of_a_seventh_voice(conv);
  // Every voice starts the line where the note that finished last ended.
  auto& channels = conv.tone.channels;
  std::int32_t latest = ENDED_MARK;
  for (const Channel& ch : channels) latest = std::max(latest, ch.remaining);
  for (Channel& ch : channels) ch.remaining = latest;
  return true;
}

bool line_finished(const Conversion& conv) {
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    if (!is_terminator(*conv.voices[i].cursor) ||
        conv.tone.channels[i].remaining > 0) {
      return false;
    }
  }
  return true;
}

void run_voice(Conversion& conv, int voice) {
  Voice& v = conv.voices[voice];
  Channel& ch = conv.tone.channels[voice];
  // Whatever this turn starts began when the channel's time ran out: the
  // time it still owes lies before the next stretch of samples.
  const bool was_ended = ch.remaining == ENDED_MARK;
  const std::uint32_t owed =
      ch.remaining < 0 && !was_ended ? 0u - static_cast<std::uint32_t>(ch.remaining) : 0;
  if (conv.notes != nullptr) close_note(conv, voice);
  watch_turn(conv, voice);
  VoiceReporter reporter(conv, voice);
  Step step;
  for (;;) {
    try {
      step = interpret_voice(v, reporter);
      break;
    } catch (const CommandError& e) {
      report_command(conv, voice, e.id, e.token);
      if (!holds_lines(conv)) throw Stopped{};
      // The voice goes on with its next command; a conversion only reads
      // the rest of the line for its messages.
      if (!conv.options.check_only) conv.stopping = true;
    }
  }
  ch.volume = v.settings.volume;
  // A voice that had ended and ends again changes nothing, but its end now
  // counts from this turn.
  conv.lead[static_cast<std::size_t>(voice)] = owed;
  if (!(was_ended && step.kind == StepKind::ended)) {
    conv.changed = static_cast<std::uint8_t>(conv.changed | 1u << voice);
  }
  if (step.kind == StepKind::ended) {
    if (!was_ended) voice_ended(conv, voice, ch.remaining);
    ch.half_period = 0;
    ch.remaining = ENDED_MARK;
    return;
  }
  int note = step.kind == StepKind::rest ? -1 : step.note;
  if (note >= 0 && ch.volume > 0) {
    conv.sounding_voices = static_cast<std::uint8_t>(conv.sounding_voices | 1u << voice);
  }
  const std::int32_t before = ch.remaining;
  const bool too_short = start_tone(ch, conv.tone.timing, note, step.length,
                                    v.settings.tempo, step.dots);
  {
    // From where the voice's time ran out, for as long as the note lasts.
    const std::int64_t from = before == ENDED_MARK ? 0 : before;
    const std::int64_t start =
        static_cast<std::int64_t>(conv.sample_count) * conv.tone.timing.tick_step + from;
    note_started(conv, voice, note, ch.volume, start, start + (ch.remaining - from),
                 step.token);
  }
  if (conv.notes != nullptr) open_note(conv, voice, note, before, ch, step.token);
  if (too_short) reporter.warn(MessageId::too_short_tone, step.token);
  // A wave that flips at least once a sample is at or above half the rate.
  if (note >= 0 && conv.options.extra_warnings &&
      ch.half_period <= conv.tone.timing.tick_step && !conv.folded[note]) {
    conv.folded[note] = true;  // once for each note of the table
    reporter.warn(MessageId::folded_note, step.token);
  }
}

void run_due_voices(Conversion& conv) {
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    if (conv.tone.channels[i].remaining <= 0) run_voice(conv, i);
  }
}

bool next_stretch(Conversion& conv, Stretch& stretch) {
  if (conv.over_limit) stop(conv, conv.past_limit);
  // UINT32_MAX: no fade, the output ends where the score does.
  const bool fades_out = conv.loop.fade_end != UINT32_MAX;
  for (;;) {
    // A looped score ends where its fade ends, in the middle of a line.
    if (fades_out && conv.sample_count >= conv.loop.fade_end) {
      if (conv.notes != nullptr) {
        for (int i = 0; i < CHANNEL_COUNT; ++i) close_note(conv, i);
      }
      finish_score(conv);
      return false;
    }
    if (line_finished(conv)) {
      finish_line(conv);
      if (conv.stopping) throw Stopped{};
      if (!read_line(conv)) {
        if (conv.notes != nullptr) {
          for (int i = 0; i < CHANNEL_COUNT; ++i) close_note(conv, i);
        }
        finish_score(conv);
        return false;
      }
    }
    run_due_voices(conv);
    std::uint32_t run = samples_until_next_command(conv);
    if (run == 0) continue;
    if (fades_out) {
      run = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(run, conv.loop.fade_end - conv.sample_count));
    }
    // Between two commands nothing but the waves changes, so the whole
    // stretch goes out at once, up to the most samples the reading may make.
    const std::uint64_t room =
        conv.sample_count < conv.sample_limit ? conv.sample_limit - conv.sample_count : 0;
    if (conv.stopping) {
      // After the error the line's time passes unheard.
      if (run > room) {
        give_held_messages(conv);
        throw Stopped{};
      }
      take_time(conv, run);
      continue;
    }
    if (run > room && conv.options.check_only) {
      // A check reads the whole score for its problems and its length:
      // that no file could hold it is one more problem, said once.
      if (!conv.past_size_limit) {
        conv.past_size_limit = true;
        report(conv, Message(conv.past_limit));
      }
    } else if (run > room) {
      if (room == 0) stop(conv, conv.past_limit);
      conv.over_limit = true;
      run = static_cast<std::uint32_t>(room);
    }
    stretch.tick_step = conv.tone.timing.tick_step;
    stretch.samples = run;
    stretch.first_sample = conv.sample_count;
    for (std::size_t k = 0; k < CHANNEL_COUNT; ++k) {
      stretch.tones[k] = {conv.tone.channels[k].half_period, conv.tone.channels[k].volume};
    }
    stretch.changed = conv.changed;
    stretch.lead = conv.lead;
    conv.changed = 0;
    take_time(conv, run);
    return true;
  }
}

}  // namespace tinkra
