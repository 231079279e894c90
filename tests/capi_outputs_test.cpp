// The files of the C library against the program's: the stems of one
// reading against --stems, the MIDI file against --midi, the note events
// against --events; the stems as pulled; the rendering chosen by its value;
// the kind of each message.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/capi_support.h"
#include "support/process.h"
#include "tinkra.h"

namespace tinkra::testing {
namespace {

struct Case {
  const char* example;
  std::vector<std::string> program_words;  // before the score's name
  void (*set)(tinkra_options&);            // the same options for the library
};

const Case kCases[] = {
    {"six-voices.mml", {}, [](tinkra_options&) {}},
    {"six-voices.mml", {"--band-limited", "--mute=1,3"},
     [](tinkra_options& o) {
       o.rendering = TINKRA_RENDERING_BAND_LIMITED;
       o.muted_voices = TINKRA_VOICE(1) | TINKRA_VOICE(3);
     }},
    // Loop points: each stem has the mix's `smpl` chunk.
    {"six-voices.mml", {"--loop-points", "--loop-from=4"},
     [](tinkra_options& o) {
       o.loop_points = 1;
       o.loop_from = 4;
     }},
    // 24 bits, the mix's gain on every stem, a fade over them all.
    {"chords.mml", {"--band-limited", "--bits=24", "--normalize=-3.5", "--fade=1"},
     [](tinkra_options& o) {
       o.band_limited = 1;
       o.bits = 24;
       o.normalize = 1;
       o.normalize_centibels = -350;
       o.fade_ms = 1000;
     }},
    {"demo.mml", {"--loop-from=3", "--loops=3", "--fade=1.5"},
     [](tinkra_options& o) {
       o.loop_from = 3;
       o.loops = 3;
       o.fade_ms = 1500;
     }},
    {"scale.mml", {"/A", "/F8000"},
     [](tinkra_options& o) {
       o.tempo_adjust = 1;
       o.sample_rate = 8000;
     }},
};

// The program's files for a case: out.wav, its stems, out.mid, out.jsonl.
struct ProgramFiles {
  TempDir dir;
  std::string read(const std::string& name) const { return dir.read(name); }
  bool has(const std::string& name) const { return dir.exists(name); }
};

void run_program(const Case& c, ProgramFiles& files) {
  files.dir.write("score.mml", example(c.example));
  std::vector<std::string> words = {"--stems", "--midi=out.mid", "--events=out.jsonl"};
  words.insert(words.end(), c.program_words.begin(), c.program_words.end());
  for (const char* w : {"--", "score.mml", "out.wav"}) words.push_back(w);
  const RunResult run = run_tinkra_in(files.dir, words);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

tinkra_options options_of(const Case& c) {
  tinkra_options o;
  tinkra_options_init(&o);
  c.set(o);
  return o;
}

std::string rendered(tinkra_score* score, tinkra_format format) {
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(tinkra_render(score, format, &data, &size), TINKRA_OK);
  std::string bytes(static_cast<const char*>(data), size);
  tinkra_free(data);
  return bytes;
}

TEST(CApiOutputs, StemsMidiAndEventsAreTheProgramsFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.example << " " << ::testing::PrintToString(c.program_words));
    ProgramFiles program;
    run_program(c, program);
    const tinkra_options o = options_of(c);
    Handle score(example(c.example), &o);
    ASSERT_EQ(score.opened, TINKRA_OK);

    // The program writes the stems of the voices heard in the mix.
    const std::uint32_t heard = tinkra_sounding_voices(score.get());
    for (int v = 1; v <= 6; ++v) {
      EXPECT_EQ(program.has("out." + std::to_string(v) + ".wav"), (heard & TINKRA_VOICE(v)) != 0)
          << "voice " << v;
    }
    ASSERT_EQ(tinkra_set_stems(score.get(), heard), TINKRA_OK);
    const std::size_t stems = tinkra_stem_count(score.get());
    std::vector<std::string> files(1 + stems);
    std::vector<void*> users;
    for (std::string& f : files) users.push_back(&f);
    ASSERT_EQ(tinkra_write_stems(score.get(), append_to, users.data()), TINKRA_OK);
    EXPECT_EQ(files[0], program.read("out.wav"));
    std::size_t k = 1;
    for (int v = 1; v <= 6; ++v) {
      if ((heard & TINKRA_VOICE(v)) == 0) continue;
      EXPECT_EQ(files[k++], program.read("out." + std::to_string(v) + ".wav")) << "voice " << v;
    }
    // The mix alone, with stems chosen or not, is the same file.
    EXPECT_EQ(score.wave(), files[0]);

    std::string midi;
    ASSERT_EQ(tinkra_write(score.get(), TINKRA_FORMAT_MIDI, append_to, &midi), TINKRA_OK);
    EXPECT_EQ(midi, program.read("out.mid"));
    EXPECT_EQ(rendered(score.get(), TINKRA_FORMAT_MIDI), midi);
    const std::string events = rendered(score.get(), TINKRA_FORMAT_EVENTS);
    EXPECT_EQ(events, program.read("out.jsonl"));
    std::string written;
    ASSERT_EQ(tinkra_write(score.get(), TINKRA_FORMAT_EVENTS, append_to, &written), TINKRA_OK);
    EXPECT_EQ(written, events);
  }
}

// The stems pulled in blocks, in each form, are the data of the files that
// tinkra_write_stems writes; a seek and a change of the stems keep the
// position.
TEST(CApiOutputs, StemsArePulledBesideTheMix) {
  for (const Case& c : {kCases[1], kCases[3]}) {
    SCOPED_TRACE(c.example);
    const tinkra_options o = options_of(c);
    Handle score(example(c.example), &o);
    ASSERT_EQ(score.opened, TINKRA_OK);
    const std::uint32_t voices = TINKRA_VOICE(2) | TINKRA_VOICE(5);
    ASSERT_EQ(tinkra_set_stems(score.get(), voices), TINKRA_OK);
    ASSERT_EQ(tinkra_stem_count(score.get()), 2u);
    std::string files[3];
    void* users[] = {&files[0], &files[1], &files[2]};
    ASSERT_EQ(tinkra_write_stems(score.get(), append_to, users), TINKRA_OK);
    const unsigned width = tinkra_bits(score.get()) / 8;
    const std::uint64_t frames = tinkra_frame_count(score.get());
    const std::size_t header = width == 3 ? 68 : 44;
    const double full = static_cast<double>(1L << (8 * width - 1));

    // Pulled from frame 100 on, after the mix alone has been read there.
    std::vector<std::uint8_t> skipped(100 * width);
    std::size_t got = 0;
    ASSERT_EQ(tinkra_set_stems(score.get(), 0), TINKRA_OK);
    ASSERT_EQ(tinkra_read_samples(score.get(), skipped.data(), 100, &got), TINKRA_OK);
    ASSERT_EQ(tinkra_set_stems(score.get(), voices), TINKRA_OK);
    std::string pulled[3];
    std::vector<float> floats[3];
    for (std::size_t block = 1; got > 0; block = block * 3 + 1) {
      std::vector<std::uint8_t> bytes[3];
      std::vector<float> wide[3];
      void* as_bytes[3];
      void* as_floats[3];
      for (int i = 0; i < 3; ++i) {
        bytes[i].resize(block * width);
        wide[i].resize(block);
        as_bytes[i] = bytes[i].data();
        as_floats[i] = wide[i].data();
      }
      // The same frames twice: as the file's bytes, then as floats.
      const std::uint64_t at = 100 + pulled[0].size() / width;
      ASSERT_EQ(tinkra_read_each(score.get(), TINKRA_SAMPLES_FILE, as_bytes, block, &got),
                TINKRA_OK);
      ASSERT_EQ(tinkra_seek(score.get(), at), TINKRA_OK);
      std::size_t again = 0;
      ASSERT_EQ(tinkra_read_each(score.get(), TINKRA_SAMPLES_FLOAT, as_floats, block, &again),
                TINKRA_OK);
      ASSERT_EQ(again, got);
      for (int i = 0; i < 3; ++i) {
        pulled[i].append(reinterpret_cast<const char*>(bytes[i].data()), got * width);
        floats[i].insert(floats[i].end(), wide[i].begin(), wide[i].begin() + got);
      }
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const std::string data = files[i].substr(header + 100 * width, (frames - 100) * width);
      ASSERT_EQ(pulled[i], data);
      ASSERT_EQ(floats[i].size(), frames - 100);
      // Every bit of each sample, at 24 bits too.
      for (std::size_t f = 0; f < floats[i].size(); ++f) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + f * width;
        long value = width == 1 ? long{p[0]} - 128 : 0;
        if (width > 1) {
          for (unsigned b = 0; b < width; ++b) value |= long{p[b]} << (8 * b);
          if (value >= 1L << (8 * width - 1)) value -= 1L << (8 * width);
        }
        ASSERT_EQ(static_cast<double>(floats[i][f]), static_cast<double>(value) / full)
            << "frame " << f;
      }
    }
  }
}

// The exact rendering adds the voices' levels: the mix without a muted voice
// and that voice's stem add up to the mix with it.
TEST(CApiOutputs, AMutedVoicesStemIsWhatTheMixLeavesOut) {
  const std::string text = example("demo.mml");
  const std::string whole = Handle(text, nullptr).wave().substr(44);
  tinkra_options o;
  tinkra_options_init(&o);
  o.muted_voices = TINKRA_VOICE(2);
  Handle score(text, &o);
  ASSERT_EQ(score.opened, TINKRA_OK);
  EXPECT_EQ(tinkra_sounding_voices(score.get()) & TINKRA_VOICE(2), 0u);
  ASSERT_EQ(tinkra_set_stems(score.get(), TINKRA_VOICE(2)), TINKRA_OK);
  std::string mix[2];
  void* users[] = {&mix[0], &mix[1]};
  ASSERT_EQ(tinkra_write_stems(score.get(), append_to, users), TINKRA_OK);
  ASSERT_EQ(mix[0].size(), whole.size() + 44);
  std::size_t sounding = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const int without = static_cast<std::uint8_t>(mix[0][44 + i]);
    const int alone = static_cast<std::uint8_t>(mix[1][44 + i]);
    ASSERT_EQ(without + alone - 128, static_cast<std::uint8_t>(whole[i])) << "frame " << i;
    sounding += alone != 128;
  }
  EXPECT_GT(sounding, whole.size() / 4);
}

TEST(CApiOutputs, TheRenderingIsAValueAndTheOldFlagStillWorks) {
  const std::string text = example("arpeggio.mml");
  tinkra_options flag;
  tinkra_options_init(&flag);
  flag.band_limited = 1;
  const std::string band = Handle(text, &flag).wave();
  // Two bytes a frame: the band-limited rendering's own 16 bits.
  ASSERT_EQ(band.substr(34, 2), std::string("\x10\x00", 2));
  tinkra_options value;
  tinkra_options_init(&value);
  value.rendering = TINKRA_RENDERING_BAND_LIMITED;
  EXPECT_EQ(Handle(text, &value).wave(), band);
  value.band_limited = 1;  // both ask for it
  EXPECT_EQ(Handle(text, &value).wave(), band);
  // A caller of the header before `rendering`: its flag alone.
  flag.struct_size = offsetof(tinkra_options, rendering);
  EXPECT_EQ(Handle(text, &flag).wave(), band);
  tinkra_options exact;
  tinkra_options_init(&exact);
  exact.rendering = TINKRA_RENDERING_EXACT;
  EXPECT_EQ(Handle(text, &exact).wave(), Handle(text, nullptr).wave());
  exact.rendering = 2;
  EXPECT_EQ(Handle(text, &exact).opened, TINKRA_ERROR_RENDERING);
  // What asks for the band-limited rendering is taken with the value too.
  tinkra_options wide;
  tinkra_options_init(&wide);
  wide.rendering = TINKRA_RENDERING_BAND_LIMITED;
  wide.bits = 24;
  wide.step_phase = TINKRA_PHASE_MINIMUM;
  wide.gain_centibels = -300;
  EXPECT_EQ(Handle(text, &wide).opened, TINKRA_OK);
}

TEST(CApiOutputs, WrongArgumentsOfTheNewCallsGiveTheirCodes) {
  Handle score(example("demo.mml"), nullptr);
  ASSERT_EQ(score.opened, TINKRA_OK);
  std::string out;
  EXPECT_EQ(tinkra_write(score.get(), static_cast<tinkra_format>(3), append_to, &out),
            TINKRA_ERROR_FORMAT);
  void* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(tinkra_render(score.get(), TINKRA_FORMAT_RESERVED, &data, &size),
            TINKRA_ERROR_FORMAT);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(tinkra_set_stems(score.get(), TINKRA_VOICE(7)), TINKRA_ERROR_VOICE);
  EXPECT_EQ(tinkra_stem_count(score.get()), 0u);
  std::uint8_t mix[4];
  void* buffers[] = {mix, nullptr};
  std::size_t got = 9;
  EXPECT_EQ(tinkra_read_each(score.get(), static_cast<tinkra_sample_type>(99), buffers, 4, &got),
            TINKRA_ERROR_FORMAT);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(tinkra_set_stems(score.get(), TINKRA_VOICE(1)), TINKRA_OK);
  // A stem's buffer missing.
  EXPECT_EQ(tinkra_read_each(score.get(), TINKRA_SAMPLES_FILE, buffers, 4, &got),
            TINKRA_ERROR_ARGUMENT);
  EXPECT_EQ(tinkra_write_stems(score.get(), append_to, nullptr), TINKRA_ERROR_ARGUMENT);
  // A failing callback of any file stops them all.
  int calls = 0;
  void* users[] = {&calls, &calls};
  EXPECT_EQ(tinkra_write_stems(
                score.get(), [](void* c, const void*, size_t) { return ++*static_cast<int*>(c) == 2 ? 1 : 0; },
                users),
            TINKRA_ERROR_WRITE);
  EXPECT_EQ(calls, 2);

  // A check gives no files; its messages are there all the same.
  tinkra_options check;
  tinkra_options_init(&check);
  check.check_only = 1;
  Handle checked(example("demo.mml"), &check);
  ASSERT_EQ(checked.opened, TINKRA_OK);
  EXPECT_EQ(tinkra_write(checked.get(), TINKRA_FORMAT_MIDI, append_to, &out),
            TINKRA_ERROR_NO_SOUND);
  EXPECT_EQ(tinkra_set_stems(checked.get(), TINKRA_VOICE(1)), TINKRA_ERROR_NO_SOUND);
  EXPECT_EQ(tinkra_sounding_voices(checked.get()), 0u);
  EXPECT_EQ(out, "");
}

TEST(CApiOutputs, EachMessageCarriesItsKind) {
  tinkra_options o;
  tinkra_options_init(&o);
  o.check_only = 1;
  Handle score(kFaulty, &o);
  ASSERT_EQ(score.opened, TINKRA_ERROR_SCORE);
  struct Expected {
    int id;
    const char* name;
  };
  const Expected rows[] = {
      {TINKRA_MESSAGE_UNKNOWN_COMMAND, "unknown_command"},  // X3
      {TINKRA_MESSAGE_VOLUME_OUT_OF_RANGE, "volume_out_of_range"},  // V16
      {TINKRA_MESSAGE_OCTAVE_OUT_OF_RANGE, "octave_out_of_range"},  // O9
  };
  ASSERT_EQ(tinkra_message_count(score.get()), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const tinkra_message* m = tinkra_message_at(score.get(), i);
    EXPECT_EQ(m->id, rows[i].id) << m->text;
    EXPECT_STREQ(m->name, rows[i].name);
  }
}

}  // namespace
}  // namespace tinkra::testing
