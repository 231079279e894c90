// The open score: frames pulled in blocks, the mix and its stems from one
// reading, note events, and options checked before anything is read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/open_score.h"
#include "support/memory_io.h"
#include "support/pull_frames.h"

namespace tinkra::testing {
namespace {

// Checks an open score against whole conversions of the same text: the bytes pulled from it, or
// written by convert_each, must equal what convert_text makes with the same options. options_of
// builds the options, so that two runs differ only where a test wants them to. The last tests use
// short scores whose tick and frame counts can be worked out by hand. Status and result are
// checked once the frames have run out, and a note sink is attached before the first read.
const std::string kScore = "T150V12L8CDEG,V9O3C4G4,V6O5R8E4.,V15O2C2\nV10CR,,>C\n";

// Bit v of `muted` silences voice v, counted from 0, so 0x02 leaves out the second voice.
ConvertOptions options_of(Rendering rendering, unsigned bits = 16,
                          std::uint8_t muted = 0) {
  ConvertOptions options;
  options.rendering = rendering;
  options.bits = static_cast<std::uint8_t>(bits);
  options.muted_voices = muted;
  return options;
}

TEST(OpenScore, FramesPulledInAnyBlocksAreTheWaveFilesSamples) {
  for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
    const ConvertOptions options = options_of(rendering);
    const ConversionResult whole = convert_text(kScore, options);
    MemorySource source(kScore);
    CapturedMessages messages;
    ScoreStatus status;
    auto open = OpenScore::open(options, source, messages, status);
    ASSERT_TRUE(open);
    // From a single frame to 20000, so that block borders fall at uneven places in the notes.
    const std::size_t blocks[] = {1, 999, 8192, 20000, 3};
    std::vector<std::uint8_t> frames = pull_frames(*open, blocks);
    EXPECT_EQ(open->status(), ScoreStatus::ended);
    EXPECT_TRUE(open->result().completed);
    EXPECT_EQ(open->read(frames.data(), 1), 0u);  // nothing after the end
    EXPECT_EQ(frames, whole.samples());
    // Only the start of the conversion's console is compared, as long as what the open score has
    // said, so convert_text may say more after it.
    EXPECT_EQ(messages.console, whole.console.substr(0, messages.console.size()));
  }
}

TEST(OpenScore, MixAndStemsComeFromOneReading) {
  for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
    MemorySource source(kScore);
    CapturedMessages messages;
    // Sized before the addresses are taken: `outputs` points into this vector, and growing it
    // would leave those pointers dangling.
    std::vector<MemorySink> stems(3);
    const std::vector<StemOutput> outputs = {
        {0, &stems[0]}, {2, &stems[1]}, {3, &stems[2]}};
    MemorySink mix;
    const ConvertOptions options = options_of(rendering, 16, 0x02);
    ConvertResult r = convert_each(options, source, mix, outputs, messages);
    ASSERT_TRUE(r.completed);
    // 0x0D is bits 0, 2 and 3: the score's four voices without bit 1.
    EXPECT_EQ(r.sounding_voices, 0x0D);  // voice 2 is muted in the mix
    EXPECT_EQ(mix.bytes(), convert_text(kScore, options).file);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      // Mutes all six voices but the stem's own: for voice 2, 0x3F without 0x04 is 0x3B.
      const auto alone = static_cast<std::uint8_t>(0x3F & ~(1u << outputs[i].voice));
      EXPECT_EQ(stems[i].bytes(), convert_text(kScore, options_of(rendering, 16, alone)).file)
          << "voice " << outputs[i].voice;
      EXPECT_TRUE(stems[i].finished());
    }
    // One reading: the source was read as often as for the mix alone.
    MemorySource alone(kScore);
    MemorySink sink;
    CapturedMessages quiet;
    convert(options, alone, sink, quiet);
    EXPECT_EQ(source.reads(), alone.reads());
    EXPECT_EQ(messages.console, quiet.console);
  }
}

TEST(OpenScore, OptionsOutOfRangeAreRefusedBeforeAnythingIsRead) {
  struct Row {
    std::uint32_t rate;
    unsigned bits;
    std::uint8_t muted;
  };
  // Each row has one bad value: a rate on either side of 1 to 65535, a width that is not offered,
  // and a mute bit past the sixth voice.
  for (const Row& r : std::vector<Row>{
           {0, 16, 0}, {65536, 16, 0}, {22050, 12, 0}, {22050, 16, 0x40}}) {
    ConvertOptions options = options_of(Rendering::band_limited, r.bits, r.muted);
    options.sample_rate = r.rate;
    MemorySource source(kScore);
    CapturedMessages messages;
    // Starts as another value, so bad_option below must have been set by open.
    ScoreStatus status = ScoreStatus::playing;
    EXPECT_FALSE(OpenScore::open(options, source, messages, status));
    EXPECT_EQ(status, ScoreStatus::bad_option) << r.rate << " " << r.bits;
    EXPECT_EQ(source.reads(), 0);
  }
}

TEST(OpenScore, AStopEndsTheFramesAndSaysWhy) {
  const std::string score = "CD\nO9C\nE\n";
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(ConvertOptions{}, score.data(), score.size(),
                                    messages, status);
  ASSERT_TRUE(open);
  std::vector<std::uint8_t> out(100000);
  // C and D are quarters of 1789772 ticks; at 162 ticks a sample each takes 11048 frames, rounded
  // up. The E of the third line adds nothing.
  EXPECT_EQ(open->read(out.data(), out.size()), 2u * 11048);
  EXPECT_EQ(open->status(), ScoreStatus::stopped);
  EXPECT_FALSE(open->result().completed);
  EXPECT_EQ(messages_of(messages.console), "\nerror: \"O9\"");
  EXPECT_EQ(open->read(out.data(), 1), 0u);
}

class Notes : public NoteSink {
 public:
  void note(const NoteEvent& e) override { events.push_back(e); }
  std::vector<NoteEvent> events;
};

TEST(OpenScore, NoteEventsTellWhenEachNoteSoundsAndWhereItIsWritten) {
  // At 22050 Hz an eighth note at T120 lasts 894886 ticks, a quarter
  // 1789772; 162 ticks a sample.
  MemorySource source("C8D,V3R8E\n");
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open(ConvertOptions{}, source, messages, status, false);
  Notes notes;
  open->listen_for_notes(&notes);
  // No buffers are given: the loop only carries the score to its end so that the events arrive.
  while (open->read_each(nullptr, 1000) > 0) {
  }
  struct Expected {
    int voice, note, volume;
    std::uint64_t start_tick, end_tick, start_sample, end_sample;
    int column;
  };
  // Samples are ticks divided by 162, rounded up: 2684658 gives 16572. The rest is reported too,
  // with note -1, and columns count from 1.
  const std::vector<Expected> expected = {
      {0, 36, 8, 0, 894886, 0, 5524, 1},
      {1, -1, 3, 0, 894886, 0, 5524, 7},
      // D owes the 2 ticks by which the 5524th sample passed the C's end.
      {0, 38, 8, 894886, 2684658, 5524, 16572, 3},
      {1, 40, 3, 894886, 2684658, 5524, 16572, 9},
  };
  // Stops the test on a wrong count, as the loop indexes both lists.
  ASSERT_EQ(notes.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const NoteEvent& e = notes.events[i];
    const Expected& x = expected[i];
    EXPECT_EQ(e.voice, x.voice) << i;
    EXPECT_EQ(e.note, x.note) << i;
    EXPECT_EQ(e.volume, x.volume) << i;
    EXPECT_EQ(e.start_tick, x.start_tick) << i;
    EXPECT_EQ(e.end_tick, x.end_tick) << i;
    EXPECT_EQ(e.start_sample, x.start_sample) << i;
    EXPECT_EQ(e.end_sample, x.end_sample) << i;
    EXPECT_EQ(e.line, 1) << i;
    EXPECT_EQ(e.column, x.column) << i;
  }
}

}  // namespace
}  // namespace tinkra::testing
