#include "engine/score_loop.h"

#include <string>

#include "engine/conversion.h"
#include "engine/playback.h"

namespace tinkra {

namespace {

[[noreturn]] void refuse(Conversion& conv, const std::string& detail) {
  Message m(MessageId::bad_loop);
  m.detail = detail;
  report(conv, m);
  throw Stopped{};
}

// Back to byte `offset`, line `line`, or the run stops.
void go_back(Conversion& conv, std::uint64_t offset, std::int32_t line) {
  if (restart_at(conv.reader, offset, line)) return;
  if (conv.reader.source->last_error() != 0) stop(conv, MessageId::read_error);
  refuse(conv, "a loop reads the score again, and this score can be read only once");
}

void warn_of(Conversion& conv, int voice, const char* setting, int at_start,
             int at_end) {
  const std::string text = "voice " + std::to_string(voice + 1) + ": " + setting + " " +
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

// Every setting that the loop's end leaves otherwise than its start found it.
void compare_with_the_start(Conversion& conv) {
  for (int v = 0; v < VOICE_COUNT; ++v) {
    const VoiceSettings& was = conv.loop.settings[static_cast<std::size_t>(v)];
    const VoiceSettings& is = conv.voices[static_cast<std::size_t>(v)].settings;
    if (was.tempo != is.tempo) warn_of(conv, v, "tempo", was.tempo, is.tempo);
    if (was.octave != is.octave) warn_of(conv, v, "octave", was.octave, is.octave);
    if (was.default_length != is.default_length) {
      warn_of(conv, v, "length", was.default_length, is.default_length);
    }
    if (was.volume != is.volume) warn_of(conv, v, "volume", was.volume, is.volume);
    if (was.key_shift != is.key_shift) {
      warn_of(conv, v, "key shift", was.key_shift, is.key_shift);
    }
  }
}

}  // namespace

void find_loop(Conversion& conv) {
  LoopState& loop = conv.loop;
  ScoreReader& reader = conv.reader;
  bool seen = false;
  bool plays = false;
  std::int32_t last_line = 0;
  for (;;) {
    const LineRead read = read_line_text(reader);
    if (read == LineRead::failed) stop(conv, MessageId::read_error);
    if (read == LineRead::end_of_text || reader.file_line > loop.from_line) break;
    last_line = reader.file_line;
    if (reader.file_line < loop.from_line) continue;
    if (!seen) loop.offset = reader.line_offset;
    seen = true;
    if (line_holds_note(reader.line_buffer)) {
      plays = true;
      break;
    }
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

void mark_loop_start(Conversion& conv) {
  LoopState& loop = conv.loop;
  if (loop.from_line == 0 || loop.pass != 1 || conv.reader.line_offset != loop.offset ||
      conv.reader.file_line != loop.from_line) {
    return;
  }
  loop.start = conv.sample_count;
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
    compare_with_the_start(conv);
  }
  if (loop.pass == conv.options.loops) {
    if (loop.fade_length == 0) return false;
    // The last pass ends here: the loop plays on while the sound falls.
    const std::uint64_t end = std::uint64_t{conv.sample_count} + loop.fade_length;
    loop.fade_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX - 1));
  }
  ++loop.pass;
  go_back(conv, loop.offset, loop.from_line);
  return true;
}

}  // namespace tinkra
