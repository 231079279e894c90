#pragma once
// The sequencer's state over one reading of a score: the options, the six
// voices with their tone channels and the timing base, the score reader, the
// counters, and what happened since the last stretch. Built once per
// reading; a test builds a fresh one over memory.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "formats/note_event.h"
#include "score/line_reader.h"
#include "score/voice.h"
#include "tone/channel.h"
#include "tone/note.h"

namespace tinkra {

static_assert(VOICE_COUNT == CHANNEL_COUNT, "voice k plays on channel k");

// Where a looped reading stands. Samples are counted from the run's start.
struct LoopState {
  // 0: no loop; LOOP_FROM_FIRST_PLAYING_LINE until find_loop has found it.
  std::int32_t from_line = 0;
  bool found = false;          // the loop's line was found and checked
  std::uint64_t offset = 0;    // its first byte in the file
  std::uint32_t pass = 1;      // the pass of the loop being read, from 1
  std::uint32_t start = 0;     // the loop's first sample, in its first pass
  std::uint32_t end = 0;       // the sample after its first pass
  // Where the output ends (the end of a loop's fade), and the length of
  // the fade before it; fade_end UINT32_MAX: where the score ends.
  std::uint32_t fade_end = UINT32_MAX;
  std::uint32_t fade_length = 0;
  // Every voice's settings as the loop's first pass began.
  std::array<VoiceSettings, VOICE_COUNT> settings{};
  // While the loop's first pass is read: for each voice, bit k for setting
  // k (tempo, octave, length, volume, key shift) once the pass has either
  // set it before any use (settled) or used the value it came in with
  // (used, and settled too).
  bool watching = false;
  std::array<std::uint8_t, VOICE_COUNT> settled{};
  std::array<std::uint8_t, VOICE_COUNT> used{};
};

struct Conversion {
  Conversion(const ConvertOptions& options, ByteSource& score,
             MessageSink& messages);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  ConvertOptions options;
  MessageSink& messages;
  ToneGenerator tone;
  std::array<Voice, VOICE_COUNT> voices{};
  ScoreReader reader;
  // Samples handed out in stretches; a check goes on counting past the
  // WAVE data's limit.
  std::uint64_t sample_count = 0;
  // The most samples the reading may make, and the failure that stops it
  // there: the WAVE data's limit for the sample width, or the length that a
  // measuring reading gave to a header already sent, which a second reading
  // must not pass.
  std::uint32_t sample_limit = UINT32_MAX;
  MessageId past_limit = MessageId::data_too_large;
  // The longest stretch handed out: 1 gives every sample its own turn of
  // the main loop, as the plainest loop would.
  std::uint32_t most_per_turn = UINT32_MAX;
  bool over_limit = false;  // the last stretch ended at sample_limit
  // A check met the WAVE data's limit, said so, and reads on: the limit is
  // the file's, and a check writes none.
  bool past_size_limit = false;
  std::uint32_t warnings = 0;
  std::uint32_t errors = 0;
  // Bit k set: voice k played a note at a volume above 0 (muting aside).
  std::uint8_t sounding_voices = 0;
  // The voices that started a note, rest or end of text since the last
  // stretch, and how many ticks before its first sample tick each began.
  std::uint8_t changed = 0;
  std::array<std::uint32_t, CHANNEL_COUNT> lead{};
  // Note events, when someone listens: each voice's note until it ends.
  NoteSink* notes = nullptr;
  std::array<NoteEvent, CHANNEL_COUNT> open_notes{};
  std::uint8_t notes_open = 0;
  // For the extra warnings: whether the last read ended in a cut, and which
  // notes of the table were reported as too high for the rate.
  bool last_read_cut = false;
  std::array<bool, TONE_PERIODS.size()> folded{};
  LoopState loop;

  // The messages of the current line, held until it is done (a check, or
  // every_error), with copies of what their views show.
  struct HeldMessage {
    Message message;
    std::string command;
    std::string detail;
  };
  std::vector<HeldMessage> held;
  // An error was met in a conversion with every_error: the rest of its line
  // is read for its messages, no sample is made, and then the run stops.
  bool stopping = false;
  // For the musicians' warnings. Each voice's last note (-1 after a rest),
  // its volume and the tick it ended on; which voices started a note or rest
  // in the current line, and where each one's text ended (ticks from the
  // start of the score).
  std::array<int, CHANNEL_COUNT> last_note{-1, -1, -1, -1, -1, -1};
  std::array<std::uint8_t, CHANNEL_COUNT> last_volume{};
  std::array<std::int64_t, CHANNEL_COUNT> last_end{};
  std::uint8_t played_in_line = 0;
  std::array<std::uint64_t, CHANNEL_COUNT> text_end{};
  // Bit k: voice k started a note or rest somewhere in the score; the place
  // of its first.
  std::uint8_t played_voices = 0;
  std::array<std::int32_t, CHANNEL_COUNT> first_line{};
  std::array<std::int32_t, CHANNEL_COUNT> first_column{};
};

// Whether the messages of a line are held and given sorted once it is done.
inline bool holds_lines(const Conversion& conv) {
  return conv.options.check_only || conv.options.every_error;
}

}  // namespace tinkra
