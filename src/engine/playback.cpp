#include "engine/playback.h"

#include <algorithm>

#include "engine/conversion.h"
#include "score/command_error.h"
#include "tone/note.h"

namespace tinkra {

namespace {

constexpr std::uint32_t kNoLimit = UINT32_MAX;

// A line whose commands cannot all be carried out; a check goes on with the
// next one.
struct LineAbandoned {};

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
  return conv.renderer->one_sample_per_turn() ? 1 : run;
}

// Makes `count` samples and takes their time off every channel that has not
// ended.
void make_samples(Conversion& conv, std::uint32_t count) {
  ToneGenerator& tone = conv.tone;
  const std::uint32_t t = tone.timing.tick_step;
  const std::uint32_t size = conv.renderer->bytes_per_sample();
  for (std::uint32_t left = count; left > 0 && !conv.measuring;) {
    std::size_t room = 0;
    std::uint8_t* out = free_space(conv.writer, room);
    auto chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(left, room / size));
    conv.renderer->render(tone.channels, t, out, chunk);
    if (!commit_samples(conv.writer, std::size_t{chunk} * size)) {
      stop(conv, MessageId::write_error);
    }
    left -= chunk;
  }
  const std::uint32_t ticks = count * t;
  for (Channel& ch : tone.channels) {
    if (ch.remaining != ENDED_MARK) {
      ch.remaining = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(ch.remaining) - ticks);
    }
  }
  conv.sample_count += count;
  conv.data_size += count * size;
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

// What the reader quietly does to the score's text: a byte-order mark or
// UTF-16 read as commands, a long line cut into pieces.
void warn_of_the_text(Conversion& conv) {
  const ScoreReader& reader = conv.reader;
  const char* line = reader.line_buffer;
  const std::size_t length = reader.line_length;
  if (reader.read_count == 1) {
    std::size_t nuls = 0;
    for (std::size_t i = 0; i < length; ++i) nuls += line[i] == '\0';
    if (length >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF') {
      report_text(conv, MessageId::byte_order_mark, line);
    } else if (nuls > 0 && 2 * nuls + 1 >= length) {
      // Every other byte NUL: text in UTF-16, whose first NUL ends each line.
      report_text(conv, MessageId::looks_like_utf16, line);
    }
  }
  if (conv.last_read_cut) report_text(conv, MessageId::line_cut, line);
  conv.last_read_cut = is_cut(reader);
}

// Only six voices play; whatever stands behind the sixth one's comma is
// never read.
void warn_of_a_seventh_voice(Conversion& conv) {
  const char* p = conv.voices[VOICE_COUNT - 1].cursor;
  while (!is_terminator(*p)) ++p;
  if (*p != ',') return;
  for (const char* q = p + 1; *q != ';' && *q != '\n' && *q != '\0'; ++q) {
    if (*q != ',' && *q != ' ' && *q != '\t') {
      report_text(conv, MessageId::voice_dropped, q, VOICE_COUNT);
      return;
    }
  }
}

// Gives up the rest of the current line: every voice ends its text there,
// and the notes already sounding run out.
void abandon_line(Conversion& conv) {
  for (Voice& voice : conv.voices) voice.cursor = "";
}

}  // namespace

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
  if (id == MessageId::write_error) m.system_error = conv.writer.sink->last_error();
  report(conv, m);
  throw Stopped{};
}

bool read_line(Conversion& conv) {
  ScoreReader& reader = conv.reader;
  reader.read_count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(reader.read_count) + 1);
  conv.messages.progress(reader.read_count);
  switch (read_line_text(reader)) {
    case LineRead::end_of_text:
      return false;
    case LineRead::failed:
      stop(conv, MessageId::read_error);
    case LineRead::line:
      break;
  }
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
  ch.started_before = ch.remaining < 0 && ch.remaining != ENDED_MARK
                          ? 0u - static_cast<std::uint32_t>(ch.remaining)
                          : 0;
  VoiceReporter reporter(conv, voice);
  Step step;
  try {
    step = interpret_voice(v, reporter);
  } catch (const CommandError& e) {
    report_command(conv, voice, e.id, e.token);
    if (conv.options.check_only) throw LineAbandoned{};
    throw Stopped{};
  }
  const bool muted = (conv.options.muted_voices >> voice) & 1;
  ch.volume = muted ? 0 : v.settings.volume;
  if (step.kind == StepKind::ended) {
    ch.half_period = 0;
    ch.remaining = ENDED_MARK;
    return;
  }
  int note = step.kind == StepKind::rest ? -1 : step.note;
  if (note >= 0 && ch.volume > 0) {
    conv.sounding_voices = static_cast<std::uint8_t>(conv.sounding_voices | 1u << voice);
  }
  if (start_tone(ch, conv.tone.timing, note, step.length, v.settings.tempo,
                 step.dots)) {
    reporter.warn(MessageId::too_short_tone, step.token);
  }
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

void run_playback(Conversion& conv) {
  for (;;) {
    if (line_finished(conv) && !read_line(conv)) return;
    try {
      run_due_voices(conv);
    } catch (const LineAbandoned&) {
      abandon_line(conv);
      continue;
    }
    std::uint32_t run = samples_until_next_command(conv);
    if (run == 0) continue;
    // Between two commands nothing but the waves changes, so the whole
    // stretch is made at once, up to the pass's limit of WAVE data.
    const std::uint32_t size = conv.renderer->bytes_per_sample();
    std::uint32_t room = (conv.data_limit - conv.data_size) / size;
    if (run > room) {
      make_samples(conv, room);
      stop(conv, conv.past_limit);
    }
    make_samples(conv, run);
  }
}

}  // namespace tinkra
