// Notes and rests: tone periods, durations and dots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/token.h"
#include "support/memory_io.h"
#include "engine/conversion.h"
#include "tone/note.h"

namespace tinkra::testing {
namespace {

// Plays the command `text` on channel 0 after setting octave, key shift and
// remaining; returns what the console said if it stopped.
struct Played {
  std::string stopped;  // "" when the note started
  std::string said;     // what the console got
  std::uint32_t half_period = 0;
  std::int32_t remaining = 0;
};

Played play(const std::string& text, int octave = 4, int key = 0,
            std::int32_t remaining = 0, std::uint32_t rate = 22050,
            int tempo = 120) {
  Harness h("", rate);
  Channel& ch = h.channel(0);
  VoiceSettings& s = h.voice(0).settings;
  s.octave = static_cast<std::int8_t>(octave);
  s.key_shift = static_cast<std::int8_t>(key);
  s.tempo = static_cast<std::uint8_t>(tempo);
  ch.remaining = remaining;
  h.voice(0).cursor = text.c_str();
  Played p;
  p.said = stop_message(h, [&] { run_voice(*h, 0); });
  if (!p.said.ends_with("(no stop)")) p.stopped = p.said;
  p.half_period = ch.half_period;
  p.remaining = ch.remaining;
  return p;
}

TEST(ToneTable, FixedEntries) {
  EXPECT_EQ(TONE_PERIODS[0], 3421);   // not the formula's 3420
  EXPECT_EQ(TONE_PERIODS[1], 3228);   // not 3229
  EXPECT_EQ(TONE_PERIODS[45], 254);   // A of octave 4
  EXPECT_EQ(TONE_PERIODS[48], 214);
  EXPECT_EQ(TONE_PERIODS[95], 14);
}

TEST(PlayNote, PitchFromOctaveLetterAccidentalsAndKeyShift) {
  struct Row {
    std::string text;
    int octave, key;
    std::uint32_t half_period;  // 0 with an error
    std::string error;
  };
  const std::vector<Row> rows = {
      {"C", 1, 0, 3421 * 16, ""},
      {"B", 8, 0, 14 * 16, ""},
      {"C", 5, 0, 214 * 16, ""},
      {"A", 4, 0, 254 * 16, ""},
      {"C+", 4, 0, 404 * 16, ""},
      {"C#", 4, 0, 404 * 16, ""},
      {"C+-", 4, 0, 428 * 16, ""},
      {"C-+", 4, 0, 428 * 16, ""},
      {"C+#+", 4, 0, 360 * 16, ""},   // D#
      {"C##", 4, 0, 381 * 16, ""},    // D
      {"C", 4, 12, 214 * 16, ""},
      {"C", 5, -12, 428 * 16, ""},
      {"C-", 1, 0, 0, "\nerror:Too low octave \"C-\""},
      {"B+", 8, 0, 0, "\nerror:Too high octave \"B+\""},
      {"B#", 8, 0, 0, "\nerror:Too high octave \"B#\""},
      {"B", 8, 1, 0, "\nerror:Too high octave \"B\""},
      {"C", 8, -100, 0, "\nerror:Too low octave \"C\""},
      {"B", 1, 100, 0, "\nerror:Too high octave \"B\""},
      {"C", 9, -12, 27 * 16, ""},  // an octave outside 1..8 brought back by K
      {"B256", 8, 1, 0, "\nerror:Too high octave \"B256\""},  // octave first
      {"R+", 4, 0, 0, "\nerror: \"R+\""},
      {"R-", 4, 0, 0, "\nerror: \"R-\""},
      {"R8", 8, 100, 0, ""},   // a rest is valid in every octave and key
      {"R8", 1, -100, 0, ""},
      {"C0", 4, 0, 0, "\nerror:Too small number \"C0\""},
      {"C00", 4, 0, 0, "\nerror:Too small number \"C00\""},
      {"C256", 4, 0, 0, "\nerror:Too large number \"C256\""},
      {"C255", 4, 0, 428 * 16, ""},
      {"C0004", 4, 0, 428 * 16, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text + " O" + std::to_string(r.octave) + " K" +
                 std::to_string(r.key));
    Played p = play(r.text, r.octave, r.key);
    EXPECT_EQ(p.stopped, r.error);
    if (r.error.empty()) {
      EXPECT_EQ(p.half_period, r.half_period);
    }
  }
}

TEST(PlayNote, DurationsAndDots) {
  struct Row {
    std::string text;
    std::int32_t before, after;
  };
  const std::vector<Row> rows = {
      {"C", 0, 1789772},                   // 240 x 3579545 / 480, truncated
      {"C4.", 0, 1789772 + 894886},
      {"C4..", 0, 1789772 + 894886 + 447443},
      {"C4.", -100, 1789672 + 894836},     // the dot halves the deficit too
      {"C", ENDED_MARK, 1789772},          // an ended channel starts from 0
      {"C4.", ENDED_MARK, 2684658},
      {"C1", 0, 7159090},
      {"R2", -5, 3579545 - 5},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(play(r.text, 4, 0, r.before).remaining, r.after) << r.text;
  }
}

TEST(PlayNote, DotOnANegativeBaseTakesTheFloorOfHalf) {
  // 240 x 3579545 / (255 x 255) = 13211; -20000 + 13211 = -6789; the dot
  // adds -6789 >> 1 = -3395 (not -3394).
  EXPECT_EQ(play("C255.", 4, 0, -20000, 22050, 255).remaining, -6789 - 3395);
}

TEST(PlayNote, TooShortToneWarnsAndPlaysAllTheSame) {
  struct Row {
    std::uint32_t rate;
    std::string text;
    bool warns;
  };
  for (const Row& r : std::vector<Row>{
           {22050, "C255", false},  // 13211 ticks against 162
           {200, "C255", true},     // against 17897
           {200, "C128", false},    // 26320 ticks
           {200, "R255", true},     // rests too
           {200, "C255.", true},    // judged without its dots
       }) {
    Played p = play(r.text, 4, 0, 0, r.rate, 255);
    const std::string warning = "\nwarning:Too short tone \"" + r.text + "\"\n";
    EXPECT_EQ(p.said, (r.warns ? warning : "") + "(no stop)")
        << r.rate << " " << r.text;
    EXPECT_GT(p.remaining, 0);
  }
}

}  // namespace
}  // namespace tinkra::testing
