#include "engine/score_loop.h"

#include <string>

#include "engine/conversion.h"
#include "engine/playback.h"
#include "score/command_error.h"
#include "score/language.h"

namespace tinkra {

namespace {

// Ends the run as stop() does, but with a detail text in the message.
[[noreturn]] void refuse(Conversion& conv, const std::string& detail) {
  Message m(MessageId::bad_loop);
  m.detail = detail;
  report(conv, m);
  throw Stopped{};
}

// Back to byte `offset`, line `line`, or the run stops.
void go_back(Conversion& conv, std::uint64_t offset, std::int32_t line) {
  if (restart_at(conv.reader, offset, line)) return;
  // The source's error code tells a failed read from a source that merely cannot go back.
  if (conv.reader.source->last_error() != 0) stop(conv, MessageId::read_error);
  refuse(conv, "a loop reads the score again, and this score can be read only once");
}

void warn_of(Conversion& conv, int voice, std::string_view setting, int at_start,
             int at_end) {
  const std::string text = "voice " + std::to_string(voice + 1) + ": " + std::string(setting) + " " +
                           std::to_string(at_start) +
                           " at the loop's start, " + std::to_string(at_end) +
                           " at its end";
  Message m(MessageId::loop_not_returning);
  m.command = text;
  m.line = conv.loop.from_line;
  m.column = 1;
  m.voice = voice;
  report(conv, m);
}

enum Setting { tempo, octave, length, volume, key_shift, kSettings };
constexpr std::uint8_t kAllSettings = (1u << kSettings) - 1;
// The command that sets each one, for its name and range.
constexpr const ScoreCommand* kSettingRows[kSettings] = {
    &score_command('T'), &score_command('O'), &score_command('L'), &score_command('V'),
    &score_command('K')};

int value_of(const VoiceSettings& s, int setting) {
  switch (setting) {
    case tempo:
      return s.tempo;
    case octave:
      return s.octave;
    case length:
      return s.default_length;
    case volume:
      return s.volume;
    default:
      return s.key_shift;
  }
}

// Another value in the setting's range.
void move(VoiceSettings& s, int setting) {
  const std::int32_t high = kSettingRows[setting]->high;
  const int now = value_of(s, setting);
  const int next = now == high ? now - 1 : now + 1;
  switch (setting) {
    case tempo:
      s.tempo = static_cast<std::uint8_t>(next);
      break;
    case octave:
      s.octave = static_cast<std::int8_t>(next);
      break;
    case length:
      s.default_length = static_cast<std::uint8_t>(next);
      break;
    case volume:
      s.volume = static_cast<std::uint8_t>(next);
      break;
    default:
      s.key_shift = static_cast<std::int8_t>(next);
      break;
  }
}

// Swallows the warnings of trial runs, since run_voice interprets the same commands again and
// reports them then.
class Unheard : public Reporter {
 public:
  void warn(MessageId, const Token&) override {}
};

bool same_step(const Step& a, const Step& b) {
  return a.kind == b.kind && a.note == b.note && a.length == b.length && a.dots == b.dots;
}

// Every setting that the loop's first pass used as it came in, and that its
// end leaves otherwise: the next pass, written out, would sound otherwise.
// A setting the loop sets before it uses it comes back by itself.
void compare_with_the_start(Conversion& conv) {
  for (int v = 0; v < VOICE_COUNT; ++v) {
    const auto i = static_cast<std::size_t>(v);
    const VoiceSettings& was = conv.loop.settings[i];
    const VoiceSettings& is = conv.voices[i].settings;
    // What the pass left unsettled, the next line it plays in uses.
    const auto used = static_cast<std::uint8_t>(conv.loop.used[i] | ~conv.loop.settled[i]);
    for (int s = 0; s < kSettings; ++s) {
      if (((used >> s) & 1) && value_of(was, s) != value_of(is, s)) {
        warn_of(conv, v, kSettingRows[s]->name, value_of(was, s), value_of(is, s));
      }
    }
  }
}

}  // namespace

void find_loop(Conversion& conv) {
  LoopState& loop = conv.loop;
  ScoreReader& reader = conv.reader;
  // Without a line named, the loop starts at the first line that plays.
  const bool first_that_plays = loop.from_line == LOOP_FROM_FIRST_PLAYING_LINE;
  bool seen = false;
  bool plays = false;
  std::int32_t last_line = 0;
  for (;;) {
    const LineRead read = read_line_text(reader);
    if (read == LineRead::failed) stop(conv, MessageId::read_error);
    if (read == LineRead::end_of_text) break;
    if (!first_that_plays && reader.file_line > loop.from_line) break;
    last_line = reader.file_line;
    if (!first_that_plays && reader.file_line < loop.from_line) continue;
    if (!seen || first_that_plays) loop.offset = reader.line_offset;
    seen = true;
    if (line_holds_note(reader.line_buffer)) {
      plays = true;
      if (first_that_plays) loop.from_line = reader.file_line;
      break;
    }
  }
  if (first_that_plays && !plays) {
    refuse(conv, std::string(conv.options.loop_points ? "--loop-points" : "--loops") +
                     ": no line of the score holds a note or rest, so the loop has no line"
                     " to start at");
  }
  const std::string line = std::to_string(loop.from_line);
  if (!seen) {
    refuse(conv, "--loop-from=" + line + ": the score has no line " + line +
                     " (its last line is " + std::to_string(last_line) + ")");
  }
  if (!plays) {
    refuse(conv, "--loop-from=" + line + ": line " + line +
                     " holds no note or rest; start the loop at a line that plays");
  }
  go_back(conv, 0, 1);
  loop.found = true;
}

void watch_turn(Conversion& conv, int voice) {
  LoopState& loop = conv.loop;
  const auto i = static_cast<std::size_t>(voice);
  if (!loop.watching || loop.settled[i] == kAllSettings) return;
  Unheard unheard;
  Voice as_is = conv.voices[i];
  Step step;
  try {
    step = interpret_voice(as_is, unheard);
  } catch (const CommandError&) {
    return;  // the turn itself reports it and stops
  }
  for (int s = 0; s < kSettings; ++s) {
    const auto bit = static_cast<std::uint8_t>(1u << s);
    if (loop.settled[i] & bit) continue;
    // The trial works on a copy with one setting changed, so the real voice stays where run_voice
    // will start it.
    Voice moved = conv.voices[i];
    move(moved.settings, s);
    bool used = false;
    try {
      used = !same_step(step, interpret_voice(moved, unheard));
    } catch (const CommandError&) {
      // The unchanged voice got through these commands, so an error here comes from the changed
      // setting.
      used = true;
    }
    // Volume 10 is tried as 11: a command setting it to 5 leaves 5 in both copies, so it is not
    // kept; with no such command 10 and 11 still differ.
    const bool kept = value_of(moved.settings, s) != value_of(as_is.settings, s);
    // A note's or rest's duration follows the tempo, a note sounds at the
    // volume: they use what the voice holds after its commands.
    if (kept && step.kind != StepKind::ended &&
        (s == tempo || (s == volume && step.kind == StepKind::note))) {
      used = true;
    }
    if (used) loop.used[i] = static_cast<std::uint8_t>(loop.used[i] | bit);
    // A setting neither used nor overwritten, such as the volume over a rest, stays open for the
    // voice's next turn.
    if (used || !kept) loop.settled[i] = static_cast<std::uint8_t>(loop.settled[i] | bit);
  }
}

void mark_loop_start(Conversion& conv) {
  LoopState& loop = conv.loop;
  if (loop.from_line == 0 || loop.pass != 1 || conv.reader.line_offset != loop.offset ||
      conv.reader.file_line != loop.from_line) {
    return;
  }
  // Runs before any command of the line, so the saved settings are those the voices bring into the
  // loop.
  loop.start = conv.sample_count;
  loop.watching = true;
  for (int v = 0; v < VOICE_COUNT; ++v) {
    loop.settings[static_cast<std::size_t>(v)] =
        conv.voices[static_cast<std::size_t>(v)].settings;
  }
}

bool next_pass(Conversion& conv) {
  LoopState& loop = conv.loop;
  if (loop.from_line == 0) return false;
  if (loop.pass == 1) {
    loop.end = conv.sample_count;
    loop.watching = false;
    compare_with_the_start(conv);
  }
  if (loop.pass == conv.options.loops) {
    if (loop.fade_length == 0) return false;
    // The last pass ends here: the loop plays on while the sound falls.
    const std::uint64_t end = std::uint64_t{conv.sample_count} + loop.fade_length;
    // Added in 64 bits and capped, as a wrapped sum could lie behind sample_count and end the
    // score at once. A last pass ending at frame 50000 with a fade of 1000 gives 51000.
    loop.fade_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX - 1));
  }
  // Counting past options.loops keeps a short loop that repeats under the fade from moving
  // fade_end again.
  ++loop.pass;
  go_back(conv, loop.offset, loop.from_line);
  return true;
}

}  // namespace tinkra
