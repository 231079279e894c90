// The C library seen as an embedder sees it, through include/tinkra.h alone:
// samples, seeking, options, result codes, messages, notes and threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/capi_support.h"
#include "support/reference_fade.h"
#include "support/wave_data.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

// Drives the library through its public calls and holds the answers against values worked out in
// the tests: decoded WAVE bytes, a reference fade, frame offsets, result codes and note times. A
// Handle opens a score and keeps the result, and the reading calls then move one position inside
// that score, so a test that reads again rewinds or seeks first. Refused options leave no score at
// all, while a faulty score leaves one that gives messages but no sound. Two scores share nothing,
// which the thread test relies on.
TEST(CApi, SamplesInOddBlocksEqualTheWaveData) {
  for (std::uint32_t bits : {8u, 16u, 24u}) {
    SCOPED_TRACE(bits);
    tinkra_options o;
    tinkra_options_init(&o);
    // Only the band-limited rendering makes 16 and 24 bits, so the 8-bit round is the exact one.
    o.band_limited = bits > 8;
    o.bits = bits;
    Handle score(example("chords.mml"), &o);
    ASSERT_EQ(score.opened, TINKRA_OK);
    const std::string data = wave_data(score.wave());
    const std::size_t width = bits / 8;
    // Sizes that share no common step make the reads begin and end at uneven places, and the last
    // is just over 4096.
    const std::size_t blocks[] = {1, 7, 333, 4097};
    std::string raw;
    std::vector<std::int16_t> wide;
    std::vector<float> floats;
    for (int pass = 0; pass < 3; ++pass) {
      // The three passes read the same score as stored bytes, as int16 and as float; without the
      // rewind the second would start at the end.
      ASSERT_EQ(tinkra_rewind(score.get()), TINKRA_OK);
      // got starts at 1 only to enter the loop. The end of the score is a read that returns
      // TINKRA_OK with 0 frames.
      for (std::size_t i = 0, got = 1; got > 0; ++i) {
        const std::size_t n = blocks[i % 4];
        if (pass == 0) {
          std::string block(n * width, '\0');
          ASSERT_EQ(tinkra_read_samples(score.get(), block.data(), n, &got), TINKRA_OK);
          // The last block is usually short, so only the frames reported are kept and the rest of
          // the buffer is left out.
          raw.append(block, 0, got * width);
        } else if (pass == 1) {
          std::vector<std::int16_t> block(n);
          ASSERT_EQ(tinkra_read_int16(score.get(), block.data(), n, &got), TINKRA_OK);
          wide.insert(wide.end(), block.begin(), block.begin() + got);
        } else {
          std::vector<float> block(n);
          ASSERT_EQ(tinkra_read_float(score.get(), block.data(), n, &got), TINKRA_OK);
          floats.insert(floats.end(), block.begin(), block.begin() + got);
        }
        ASSERT_LE(got, n);
      }
    }
    EXPECT_EQ(raw, data);
    // The sizes are settled first because the loop below indexes all three by the same frame
    // number.
    ASSERT_EQ(wide.size(), data.size() / width);
    ASSERT_EQ(floats.size(), wide.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t i = 0; i < wide.size(); ++i) {
      // The sample as a number around 0, and its full scale.
      long value = 0;
      double full = 0;
      if (bits == 8) {
        // 8-bit WAVE samples are unsigned with silence at 128, so byte 0 is -128 and byte 255 is
        // 127.
        value = p[i] - 128;
        full = 128;
      } else if (bits == 16) {
        // The low byte comes first, and the cast brings the sign back: FF FF is 65535, which
        // becomes -1.
        value = static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8);
        full = 32768;
      } else {
        value = p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16;
        // No 24-bit type exists to restore the sign, so the upper half is moved down by hand: FF
        // FF FF is 16777215, less 16777216 is -1.
        if (value >= 1L << 23) value -= 1L << 24;
        full = 8388608;
      }
      // int16: 8 bits moved up, or the top 16 of 24, rounded down.
      const long as_int16 = bits == 8    ? value * 256
                            : bits == 16 ? value
                                         : static_cast<long>(std::floor(value / 256.0));
      // Rounding down matters below zero: a 24-bit -1 divided by 256.0 floors to -1, where integer
      // division would give 0. The float check after it can ask for equality because a float holds
      // 24 significant bits and the scale is a power of two.
      ASSERT_EQ(wide[i], as_int16) << "frame " << i;
      // The float has every bit of the sample.
      ASSERT_EQ(static_cast<double>(floats[i]), static_cast<double>(value) / full) << "frame " << i;
    }
  }
}

// fade_ms at every width, held against the fade worked out on the same
// score's frames without one.
TEST(CApi, TheFadeFallsAtEveryWidth) {
  const std::string text = example("chords.mml");
  // 8 bits appears twice because both renderings make it.
  for (const auto& [band_limited, bits] : {std::pair{0, 8u}, {1, 8u}, {1, 16u}, {1, 24u}}) {
    SCOPED_TRACE(bits);
    tinkra_options o;
    tinkra_options_init(&o);
    o.band_limited = band_limited;
    o.bits = bits;
    // The lambda changes the shared o, so its two calls differ in fade_ms alone. Each opens a new
    // score and reads it whole in one call.
    auto frames_of = [&](std::uint32_t fade_ms) {
      o.fade_ms = fade_ms;
      Handle score(text, &o);
      EXPECT_EQ(score.opened, TINKRA_OK);
      const std::size_t count = tinkra_frame_count(score.get());
      std::string bytes(count * bits / 8, '\0');
      size_t got = 0;
      EXPECT_EQ(tinkra_read_samples(score.get(), bytes.data(), count, &got), TINKRA_OK);
      EXPECT_EQ(got, count);
      return bytes;
    };
    const std::string plain = frames_of(0);
    const std::string faded = frames_of(1500);
    // The division by the width turns bytes into frames. The 33075 below also counts frames, 1.5
    // times the default rate of 22050, and would have to change with the rate.
    const long frames = static_cast<long>(plain.size() / (bits / 8));
    // 1.5 s at 22050 Hz.
    EXPECT_EQ(faded, reference_fade(plain, bits / 8, frames, 33075));
    // Without this, a fade that did nothing in both the library and the reference would pass.
    EXPECT_NE(faded, plain);
  }
}

TEST(CApi, SeekingForwardAndBackGivesTheFramesThere) {
  tinkra_options o;
  tinkra_options_init(&o);
  o.band_limited = 1;
  Handle score(example("six-voices.mml"), &o);
  ASSERT_EQ(score.opened, TINKRA_OK);
  // Band-limited sound is 16 bits unless told otherwise: a 44-byte header, then 2 bytes a frame,
  // so frame n begins at byte 2 * n.
  const std::string data = score.wave().substr(44);
  const std::uint64_t frames = tinkra_frame_count(score.get());
  // Ahead of the reading, behind it, in the middle of a block, at the end.
  for (std::uint64_t at : {std::uint64_t{100000}, std::uint64_t{17}, std::uint64_t{100001},
                           std::uint64_t{250003}, frames - 5, frames}) {
    SCOPED_TRACE(at);
    // Each seek starts from where the last read stopped: after 100000 the position is 101000, so
    // 17 goes back and 100001 forward again.
    ASSERT_EQ(tinkra_seek(score.get(), at), TINKRA_OK);
    std::string block(2 * 1000, '\0');
    std::size_t got = 0;
    ASSERT_EQ(tinkra_read_samples(score.get(), block.data(), 1000, &got), TINKRA_OK);
    // Near the end the read is short: 5 frames from frames - 5, and none from frames, which is
    // still a valid place to seek to.
    EXPECT_EQ(got, std::min<std::uint64_t>(1000, frames - at));
    EXPECT_EQ(block.substr(0, 2 * got), data.substr(2 * at, 2 * got));
  }
  // The first position refused is one past the end position.
  EXPECT_EQ(tinkra_seek(score.get(), frames + 1), TINKRA_ERROR_ARGUMENT);
}

TEST(CApi, EveryBadOptionGivesItsCode) {
  struct Bad {
    const char* what;
    void (*change)(tinkra_options&);
    tinkra_result expected;
  };
  const Bad rows[] = {
      {"rate 0", [](tinkra_options& o) { o.sample_rate = 0; }, TINKRA_ERROR_RATE},
      {"rate above the clock", [](tinkra_options& o) { o.sample_rate = 3579546; },
       TINKRA_ERROR_RATE},
      {"rate 65536", [](tinkra_options& o) { o.sample_rate = 65536; }, TINKRA_ERROR_RATE},
      {"bits 12", [](tinkra_options& o) { o.bits = 12; }, TINKRA_ERROR_BITS},
      {"bits 16, exact", [](tinkra_options& o) { o.bits = 16; }, TINKRA_ERROR_BITS},
      {"bits 24, exact", [](tinkra_options& o) { o.bits = 24; }, TINKRA_ERROR_BITS},
      {"a gain, exact", [](tinkra_options& o) { o.gain_centibels = -300; }, TINKRA_ERROR_GAIN},
      {"gain +25 dB",
       [](tinkra_options& o) {
         // The exact rendering refuses a gain with the same code, so without this line the row
         // would pass without its range being looked at.
         o.band_limited = 1;
         o.gain_centibels = 2500;
       },
       TINKRA_ERROR_GAIN},
      {"voice 7 muted", [](tinkra_options& o) { o.muted_voices = TINKRA_VOICE(7); },
       TINKRA_ERROR_MUTE},
      {"every bit muted", [](tinkra_options& o) { o.muted_voices = ~0u; }, TINKRA_ERROR_MUTE},
      {"band_limited 2", [](tinkra_options& o) { o.band_limited = 2; }, TINKRA_ERROR_FLAG},
      {"check_only -1", [](tinkra_options& o) { o.check_only = -1; }, TINKRA_ERROR_FLAG},
      {"struct_size 0", [](tinkra_options& o) { o.struct_size = 0; },
       TINKRA_ERROR_OPTIONS_SIZE},
      {"loops 1001", [](tinkra_options& o) { o.loops = 1001; }, TINKRA_ERROR_LOOP},
      {"fade of 600001 ms", [](tinkra_options& o) { o.fade_ms = 600001; }, TINKRA_ERROR_LOOP},
      {"nine threads", [](tinkra_options& o) { o.threads = 9; }, TINKRA_ERROR_THREADS},
      {"step phase 3",
       [](tinkra_options& o) {
         // As with the gain, the exact rendering would give this code for another reason and hide
         // the check of the value 3.
         o.band_limited = 1;
         o.step_phase = 3;
       },
       TINKRA_ERROR_PHASE},
      {"a step phase, exact", [](tinkra_options& o) { o.step_phase = TINKRA_PHASE_LINEAR; },
       TINKRA_ERROR_PHASE},
      {"normalize 2", [](tinkra_options& o) { o.normalize = 2; }, TINKRA_ERROR_FLAG},
      {"normalize, exact", [](tinkra_options& o) { o.normalize = 1; }, TINKRA_ERROR_GAIN},
      {"a peak above full scale",
       [](tinkra_options& o) {
         // A peak of 1, a hundredth of a decibel above full scale, is the fault meant here, so the
         // rendering has to be one that can normalize.
         o.band_limited = 1;
         o.normalize = 1;
         o.normalize_centibels = 1;
       },
       TINKRA_ERROR_GAIN},
      {"loop_from -1", [](tinkra_options& o) { o.loop_from = -1; }, TINKRA_ERROR_LOOP},
      {"loop points and loops", [](tinkra_options& o) { o.loop_points = 1; o.loops = 2; },
       TINKRA_ERROR_LOOP},
      {"loop_points 2", [](tinkra_options& o) { o.loop_points = 2; }, TINKRA_ERROR_FLAG},
      {"no line 2", [](tinkra_options& o) { o.loop_from = 2; }, TINKRA_ERROR_LOOP},
      {"rendering 2", [](tinkra_options& o) { o.rendering = 2; }, TINKRA_ERROR_RENDERING},
      {"a gain with the exact rendering named",
       [](tinkra_options& o) {
         o.rendering = TINKRA_RENDERING_EXACT;
         o.gain_centibels = -300;
       },
       TINKRA_ERROR_GAIN},
  };
  const char text[] = "C";
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.what);
    tinkra_options o;
    tinkra_options_init(&o);
    row.change(o);
    tinkra_score* score = reinterpret_cast<tinkra_score*>(&o);  // must be reset
    EXPECT_EQ(tinkra_open(text, 1, &o, &score), row.expected);
    EXPECT_EQ(score, nullptr);
  }
  // Options of a newer header: its fields at 0 ask for nothing new; one set
  // is refused. Those of an older one are filled as far as they go.
  struct Newer {
    // The known options come first, so a pointer to them is also a pointer to the longer struct,
    // and struct_size tells the library how far it may look.
    tinkra_options known;
    std::uint64_t added;
  } newer;
  // The size given covers the added field too, so it must come back as 0 like the rest.
  tinkra_options_init_size(&newer.known, sizeof newer);
  EXPECT_EQ(newer.known.struct_size, sizeof newer);
  EXPECT_EQ(newer.added, 0u);
  EXPECT_EQ(Handle(text, &newer.known).opened, TINKRA_OK);
  // The library has no name for this field, and refusing the struct is better than silently
  // leaving out something a caller asked for.
  newer.added = 1;
  EXPECT_EQ(Handle(text, &newer.known).opened, TINKRA_ERROR_OPTIONS_SIZE);
  // The header before gain_centibels: its struct is taken, with no gain.
  tinkra_options before_gain;
  tinkra_options_init(&before_gain);
  // The offset of a field is the size of everything before it, so this poses as a struct that ends
  // just short of gain_centibels. One byte less cuts into its last part and is refused.
  before_gain.struct_size = offsetof(tinkra_options, gain_centibels);
  EXPECT_EQ(Handle(text, &before_gain).opened, TINKRA_OK);
  before_gain.struct_size -= 1;
  EXPECT_EQ(Handle(text, &before_gain).opened, TINKRA_ERROR_OPTIONS_SIZE);
  // The byte array is aligned for the cast below, and its 0xAA pattern shows how far the call
  // wrote. With an 8-byte size_t the size given is 16, so byte 16 must be untouched.
  alignas(tinkra_options) unsigned char older[sizeof(tinkra_options)];
  std::memset(older, 0xAA, sizeof older);
  tinkra_options_init_size(reinterpret_cast<tinkra_options*>(older), 2 * sizeof(size_t));
  EXPECT_EQ(older[2 * sizeof(size_t)], 0xAA) << "wrote past the size given";

  tinkra_score* score = nullptr;
  // The length says there is one byte to read, which a null text cannot supply.
  EXPECT_EQ(tinkra_open(nullptr, 1, nullptr, &score), TINKRA_ERROR_ARGUMENT);
  EXPECT_EQ(tinkra_open(text, 1, nullptr, nullptr), TINKRA_ERROR_ARGUMENT);
  std::size_t got = 7;
  EXPECT_EQ(tinkra_read_int16(nullptr, nullptr, 0, &got), TINKRA_ERROR_ARGUMENT);
  EXPECT_EQ(tinkra_write_wave(nullptr, append_to, nullptr), TINKRA_ERROR_ARGUMENT);

  // Every code has a text of its own, and so does a code no version gave.
  std::set<std::string> texts;
  // The codes are expected to run without a gap up to TINKRA_ERROR_VOICE, and one more stands for
  // an unknown code. A later code added to the header means moving both bounds.
  for (int code = TINKRA_OK; code <= TINKRA_ERROR_VOICE + 1; ++code) {
    texts.insert(tinkra_result_text(static_cast<tinkra_result>(code)));
  }
  // From 0 to TINKRA_ERROR_VOICE + 1 there are TINKRA_ERROR_VOICE + 2 codes; two sharing a text
  // would make the set smaller.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(TINKRA_ERROR_VOICE + 2));
  EXPECT_STREQ(tinkra_result_text(TINKRA_ERROR_RATE), "the sample rate is not 1 to 65535 Hz");
}

// A score with a warning and two errors, checked whole.
TEST(CApi, AScoreErrorGivesItsMessagesAndNoSound) {
  Handle score(kFaulty, nullptr);
  ASSERT_EQ(score.opened, TINKRA_ERROR_SCORE);
  // Without check_only the reading stops at the first error.
  ASSERT_EQ(tinkra_message_count(score.get()), 2u);
  // Index 0 is the warning, so the error that stopped the reading is the second message.
  EXPECT_STREQ(tinkra_message_at(score.get(), 1)->text,
               "score:2:7: error: Volume out of range \"V16\" (voice 2; volume is 0 to 15)");
  std::int16_t buffer[4];
  // The 9 is there to be overwritten: a caller that looks only at got must find 0 after a failed
  // read.
  std::size_t got = 9;
  EXPECT_EQ(tinkra_read_int16(score.get(), buffer, 4, &got), TINKRA_ERROR_NO_SOUND);
  EXPECT_EQ(got, 0u);
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(tinkra_render_wave(score.get(), &data, &size), TINKRA_ERROR_NO_SOUND);
  // Nothing was allocated, so there is nothing to pass to tinkra_free.
  EXPECT_EQ(data, nullptr);
}

TEST(CApi, AWaveOverFourGiBGivesItsCode) {
  // 300 whole notes at tempo 1 last 20 hours: over 4 GiB at 65535 Hz.
  std::string score = "T1 L1 ";
  // At tempo 1 a quarter note lasts a minute and a whole note four, so 300 of them make 72000
  // seconds.
  for (int i = 0; i < 300; ++i) score += "C ";
  tinkra_options o;
  tinkra_options_init(&o);
  // One byte a frame gives 72000 * 65535 = 4718520000 bytes, above the 4294967296 of 4 GiB. At
  // 8000 Hz the same score is 576000000 bytes and opens.
  o.sample_rate = 65535;
  Handle too_large(score, &o);
  EXPECT_EQ(too_large.opened, TINKRA_ERROR_TOO_LARGE);
  EXPECT_EQ(too_large.get(), nullptr);
  o.sample_rate = 8000;
  EXPECT_EQ(Handle(score, &o).opened, TINKRA_OK);
}

TEST(CApi, AFailingWriteCallbackStopsTheWriting) {
  Handle score(example("demo.mml"), nullptr);
  ASSERT_EQ(score.opened, TINKRA_OK);
  int calls = 0;
  // A callback returns 0 to go on and anything else to stop. This one counts through user and
  // fails on its second call.
  auto fail_second = [](void* user, const void*, size_t) {
    return ++*static_cast<int*>(user) == 2 ? 1 : 0;
  };
  EXPECT_EQ(tinkra_write_wave(score.get(), fail_second, &calls), TINKRA_ERROR_WRITE);
  // A count of exactly 2 shows that no further block was offered after the failure.
  EXPECT_EQ(calls, 2);
}

TEST(CApi, TwoHandlesOnTwoThreadsAreIndependent) {
  tinkra_options band;
  tinkra_options_init(&band);
  band.band_limited = 1;
  const std::string scores[2] = {example("six-voices.mml"), example("demo.mml")};
  const tinkra_options* options[2] = {nullptr, &band};
  std::string alone[2];
  // The expected bytes are made one score at a time, before any thread starts. Both widths here, 8
  // and 16 bits, have a 44-byte header to drop.
  for (int i = 0; i < 2; ++i) alone[i] = Handle(scores[i], options[i]).wave().substr(44);

  std::string pulled[2];
  // Everything is captured by reference, but each thread gets its own i and writes only pulled[i],
  // so no lock is needed.
  auto pull = [&](int i) {
    Handle score(scores[i], options[i]);
    // A failed opening leaves pulled[i] empty, and the comparison after the join reports it.
    if (score.opened != TINKRA_OK) return;
    // Room for 101 frames of 3 bytes, the widest sample, though these two scores need 1 and 2.
    std::string block(3 * 101, '\0');
    std::size_t got = 1;
    while (got > 0 && tinkra_read_samples(score.get(), block.data(), 101, &got) == TINKRA_OK) {
      pulled[i].append(block, 0, got * tinkra_bits(score.get()) / 8);
    }
  };
  // Several rounds give the threads more chances to overlap. The strings are cleared first because
  // pull appends.
  for (int round = 0; round < 3; ++round) {
    pulled[0].clear();
    pulled[1].clear();
    std::thread a(pull, 0), b(pull, 1);
    // Both joins come before the comparisons: until then the threads may still be writing to
    // pulled.
    a.join();
    b.join();
    EXPECT_EQ(pulled[0], alone[0]);
    EXPECT_EQ(pulled[1], alone[1]);
  }
}

TEST(CApi, NoteEventsInTheOrderTheyStart) {
  // With tempo adjust a quarter note at T120 lasts 11025 samples at 22050 Hz.
  tinkra_options o;
  tinkra_options_init(&o);
  o.tempo_adjust = 1;
  o.muted_voices = TINKRA_VOICE(2);  // muting leaves the events alone
  // The comma starts voice 2. Columns count from 1 and restart with each line, so C is at 9 and E2
  // at 23.
  Handle score("T120 L4 C D R4, O5 V3 E2\nC+4\n", &o);
  ASSERT_EQ(score.opened, TINKRA_OK);
  struct Expected {
    int voice, note, volume, line, column;
    std::uint64_t start, end;
  };
  const Expected rows[] = {
      {1, 36, 8, 1, 9, 0, 11025},          // C of octave 4
      {2, 52, 3, 1, 23, 0, 22050},         // E of octave 5, a half note
      {1, 38, 8, 1, 11, 11025, 22050},     // D
      {1, -1, 8, 1, 13, 22050, 33075},     // the rest
      {1, 37, 8, 2, 1, 33075, 44100},      // the next line starts after the longest voice
  };
  ASSERT_EQ(tinkra_note_count(score.get()), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const tinkra_note* n = tinkra_note_at(score.get(), i);
    EXPECT_EQ(n->voice, rows[i].voice);
    EXPECT_EQ(n->note, rows[i].note);
    EXPECT_EQ(n->volume, rows[i].volume);
    EXPECT_EQ(n->line, rows[i].line);
    EXPECT_EQ(n->column, rows[i].column);
    EXPECT_EQ(n->start_frame, rows[i].start);
    EXPECT_EQ(n->end_frame, rows[i].end);
    // The seconds are the frame numbers divided by the rate: 11025 / 22050 is 0.5.
    EXPECT_DOUBLE_EQ(n->start_seconds, static_cast<double>(rows[i].start) / 22050);
    EXPECT_DOUBLE_EQ(n->end_seconds, static_cast<double>(rows[i].end) / 22050);
  }
  EXPECT_EQ(tinkra_note_at(score.get(), std::size(rows)), nullptr);
  // Four quarters of 11025 frames, and equal to the end of the last event.
  EXPECT_EQ(tinkra_frame_count(score.get()), 44100u);
}

TEST(CApi, VersionOfTheHeaderAndTheLibraryAgree) {
  // The macros are fixed when this test is compiled and the calls answer from the library it runs
  // with, so a header and a library from different versions show up here.
  EXPECT_STREQ(tinkra_version(), TINKRA_VERSION_STRING);
  EXPECT_EQ(tinkra_version_number(), TINKRA_VERSION_NUMBER);
}

}  // namespace
}  // namespace tinkra::testing
