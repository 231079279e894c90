// The C library against the program: the same WAVE bytes for the examples
// and their options and for random scores, and the same lines of the gnu
// form.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/capi_support.h"
#include "support/process.h"
#include "support/random_score.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

// Runs the program and the C library on the same scores with the same choices, and compares their
// WAVE files byte for byte and their messages line by line. A Case says everything twice, as
// command words and as option values: program_wave runs the words in a directory of its own,
// options_of turns the values into a tinkra_options, and the two halves must be changed together.
// Forty generated scores and one faulty score then go the same two ways without the table.
struct Case {
  const char* example;
  std::vector<std::string> program_words;  // before the score's name
  std::uint32_t rate;
  int band_limited;
  // 0 leaves the width to the rendering. Some rows name that width here with no --bits among their
  // words, such as 8 for the exact rendering, and must still give the same file.
  std::uint32_t bits;
  std::uint32_t muted;
  int tempo_adjust;
  // From here on the fields have defaults, so a row can end early; to reach a late one, all those
  // before it must be spelled out.
  std::int32_t loop_from = 0;
  std::uint32_t loops = 0;
  std::uint32_t fade_ms = 0;
  int loop_points = 0;
  int normalize = 0;
  // This is also the value that --normalize stands for when the words give it no figure.
  std::int32_t normalize_centibels = -100;
  std::uint32_t step_phase = TINKRA_PHASE_BY_RATE;
};

// Values go by position. In the row with --loop-from=3, --loops=3 and --fade=1.5 the last three
// are loop_from 3, loops 3 and fade_ms 1500; --normalize=-3.5 becomes -350.
const std::vector<Case> kCases = {
    {"demo.mml", {}, 22050, 0, 0, 0, 0},
    {"six-voices.mml", {"--rate=44100"}, 44100, 0, 8, 0, 0},
    {"chords.mml", {"--band-limited"}, 22050, 1, 0, 0, 0},
    {"arpeggio.mml", {"--band-limited", "--bits=8", "--rate=11025"}, 11025, 1, 8, 0, 0},
    {"six-voices.mml", {"--band-limited", "--mute=1,3"}, 22050, 1, 16,
     TINKRA_VOICE(1) | TINKRA_VOICE(3), 0},
    {"scale.mml", {"/A", "/F8000"}, 8000, 0, 0, 0, 1},
    {"demo.mml", {"--loop-from=3", "--loops=3", "--fade=1.5"}, 22050, 0, 0, 0, 0, 3, 3, 1500},
    {"chords.mml", {"--band-limited", "--fade=2"}, 22050, 1, 0, 0, 0, 0, 0, 2000},
    {"six-voices.mml", {"--loop-points", "--loop-from=4"}, 22050, 0, 0, 0, 0, 4, 0, 0, 1},
    // Without a line named the loop starts at the first line that plays.
    {"demo.mml", {"--loops=2"}, 22050, 0, 0, 0, 0, 0, 2},
    {"scale.mml", {"--loop-points"}, 22050, 0, 0, 0, 0, 0, 0, 0, 1},
    {"chords.mml", {"--band-limited", "--normalize"}, 22050, 1, 0, 0, 0, 0, 0, 0, 0, 1},
    {"six-voices.mml", {"--band-limited", "--bits=24", "--normalize=-3.5", "--fade=1"}, 22050,
     1, 24, 0, 0, 0, 0, 1000, 0, 1, -350},
    {"arpeggio.mml", {"--band-limited", "--phase=linear", "--rate=8000"}, 8000, 1, 0, 0, 0, 0, 0,
     0, 0, 0, -100, TINKRA_PHASE_LINEAR},
    {"chords.mml", {"--band-limited", "--phase=minimum"}, 22050, 1, 0, 0, 0, 0, 0, 0, 0, 0, -100,
     TINKRA_PHASE_MINIMUM},
};

tinkra_options options_of(const Case& c) {
  tinkra_options o;
  // Fields that Case lacks keep what this call gives them. The others are all overwritten, so a
  // default in Case must mean the same as leaving the option out.
  tinkra_options_init(&o);
  o.sample_rate = c.rate;
  o.band_limited = c.band_limited;
  o.bits = c.bits;
  o.muted_voices = c.muted;
  o.tempo_adjust = c.tempo_adjust;
  o.loop_from = c.loop_from;
  o.loops = c.loops;
  o.fade_ms = c.fade_ms;
  o.loop_points = c.loop_points;
  o.normalize = c.normalize;
  o.normalize_centibels = c.normalize_centibels;
  o.step_phase = c.step_phase;
  return o;
}

std::string program_wave(const Case& c) {
  TempDir dir;
  dir.write("score.mml", example(c.example));
  std::vector<std::string> words = c.program_words;
  words.push_back("score.mml");
  words.push_back("out.wav");
  RunResult run = run_tinkra_in(dir, words);
  // ASSERT_EQ returns without a value and cannot stand in a function that returns a string; a
  // failed run is noted here and the comparison follows.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return dir.read("out.wav");
}

TEST(CApi, WaveEqualsTheProgramsBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.example);
    const tinkra_options o = options_of(c);
    Handle score(example(c.example), &o);
    ASSERT_EQ(score.opened, TINKRA_OK);
    const std::string expected = program_wave(c);
    EXPECT_EQ(score.wave(), expected);
    std::string written;
    // Writing again from the same handle must give the same file, so the first pass may not use
    // the score up.
    ASSERT_EQ(tinkra_write_wave(score.get(), append_to, &written), TINKRA_OK);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(tinkra_sample_rate(score.get()), c.rate);
    // Loop points add their chunk after the data, and its pad byte; 24-bit
    // files have the extensible header, and a pad byte too.
    const std::uint32_t bits = tinkra_bits(score.get());
    // The width comes from the library because c.bits may be 0. No case asks for stereo, so a
    // frame is one sample.
    const std::uint64_t data = tinkra_frame_count(score.get()) * bits / 8;
    const std::uint64_t header = bits > 16 ? 68 : 44;
    // The condition covers the whole "or": 1001 frames of 24 bits are 3003 bytes and get one pad
    // byte, while an odd 8-bit file without loop points gets none.
    const std::uint64_t pad = c.loop_points || bits > 16 ? data & 1 : 0;
    // This 68 is the loop chunk and has nothing to do with the 68 of the 24-bit header; a file can
    // have either.
    const std::uint64_t chunks = c.loop_points ? 68 : 0;
    EXPECT_EQ(data, expected.size() - header - pad - chunks);
  }
}

TEST(CApi, RandomScoresGiveTheProgramsBytesAndMessages) {
  // The fixed seed makes a failure repeatable. Each draw shifts the ones after it, so adding or
  // moving one changes the scores that follow.
  std::mt19937 rng(18);
  for (int i = 0; i < 40; ++i) {
    const std::string score = random_score(rng);
    tinkra_options o;
    tinkra_options_init(&o);
    o.sample_rate = random_rate(rng);
    o.band_limited = static_cast<int>(rng() % 2);
    // The second draw happens only for a band-limited score, since && stops early on an exact one.
    o.bits = o.band_limited && rng() % 2 ? 8 : 0;
    o.extra_warnings = 1;  // as the gnu form gives them
    o.score_name = "song.mml";
    std::vector<std::string> words = {"--quiet", "--diagnostics=gnu",
                                      "--rate=" + std::to_string(o.sample_rate)};
    if (o.band_limited) words.push_back("--band-limited");
    if (o.bits == 8) words.push_back("--bits=8");
    for (const char* w : {"--", "song.mml", "out.wav"}) words.push_back(w);
    SCOPED_TRACE(::testing::Message() << "score " << i << " at " << o.sample_rate << " Hz:\n"
                                    << score);
    TempDir dir;
    dir.write("song.mml", score);
    const RunResult run = run_tinkra_in(dir, words);
    Handle opened(score, &o);
    std::string said;
    for (std::size_t k = 0; k < tinkra_message_count(opened.get()); ++k) {
      said += tinkra_message_at(opened.get(), k)->text;
      said += '\n';
    }
    // Compared before the status is looked at, so warnings on a score that plays are held to the
    // program's as well.
    EXPECT_EQ(said, run.err);
    if (run.status == 0) {
      ASSERT_EQ(opened.opened, TINKRA_OK);
      EXPECT_EQ(opened.wave(), dir.read("out.wav"));
    } else {
      // A run that fails must fail for the score's sake here: the options drawn are all valid
      // ones.
      EXPECT_EQ(opened.opened, TINKRA_ERROR_SCORE);
    }
  }
}

TEST(CApi, MessagesAreTheProgramsGnuLines) {
  TempDir dir;
  dir.write("song.mml", kFaulty);
  RunResult run = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", "--quiet", "song.mml"});
  ASSERT_EQ(run.status, 1);
  tinkra_options o;
  tinkra_options_init(&o);
  // Checking goes on past the first error, which is why three messages are expected below; --check
  // does the same for the program.
  o.check_only = 1;
  o.score_name = "song.mml";
  Handle score(kFaulty, &o);
  ASSERT_EQ(score.opened, TINKRA_ERROR_SCORE);
  std::string lines;
  for (std::size_t i = 0; i < tinkra_message_count(score.get()); ++i) {
    lines += tinkra_message_at(score.get(), i)->text;
    lines += '\n';
  }
  EXPECT_EQ(lines, run.err);
  ASSERT_EQ(tinkra_message_count(score.get()), 3u);
  const tinkra_message* m = tinkra_message_at(score.get(), 1);
  EXPECT_EQ(m->line, 2);
  EXPECT_EQ(m->column, 7);
  EXPECT_EQ(m->voice, 2);
  EXPECT_EQ(m->kind, TINKRA_ERROR);
  EXPECT_EQ(tinkra_message_at(score.get(), 0)->kind, TINKRA_WARNING);
  // The valid indexes are 0 to 2, and one past the last gives null.
  EXPECT_EQ(tinkra_message_at(score.get(), 3), nullptr);
}

}  // namespace
}  // namespace tinkra::testing
