// Seeking in an open score: the reading walks the score to a frame without
// making the frames before it, and every output's bytes from there, the
// note events and the end are those of a reading that made every frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/open_score.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// Six voices over three lines: rests, changes of volume, chords loud enough
// to pass the 8-bit range, notes past half of a low rate.
const std::string kScore =
    "T150V12L8CDEG,V9O3C4G4,V6O5R8E4.,V15O2C2,V15O4L16CEGCEGCE,V15O6C4\n"
    "V10CR>C<B,V3O3R4G8.A16,,V15O2G2,V12O7L32CDEFGABAGFEDCDEF,V15O1C4\n"
    "V8O8L16CDEFGABO4L8,V15L4O3CE,V11O5E8.D16C4,,V13O8B4,V2O4C\n";

struct Case {
  const char* what;
  ConvertOptions options;
  std::vector<int> stems;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto add = [&](const char* what, Rendering rendering, std::uint32_t rate, unsigned bits,
                       std::vector<int> stems, auto&& more) {
    ConvertOptions o;
    o.rendering = rendering;
    o.sample_rate = rate;
    o.bits = static_cast<std::uint8_t>(bits);
    more(o);
    all.push_back({what, o, std::move(stems)});
  };
  const auto none = [](ConvertOptions&) {};
  add("exact, stems", Rendering::exact, 22050, 8, {0, 3}, none);
  add("exact, notes past half the rate", Rendering::exact, 8000, 8, {4}, none);
  add("exact, looped", Rendering::exact, 22050, 8, {2}, [](ConvertOptions& o) {
    o.loop_from = 2;
    o.loops = 3;
  });
  add("plain", Rendering::plain, 11025, 8, {}, none);
  add("band-limited, looped and faded", Rendering::band_limited, 22050, 16, {1, 4},
      [](ConvertOptions& o) {
        o.loop_from = 2;
        o.loops = 3;
        o.fade_ms = 300;
      });
  add("band-limited linear phase, stereo", Rendering::band_limited, 44100, 24, {0},
      [](ConvertOptions& o) {
        o.stereo = true;
        o.pan = {-100, 40, 0, 100, -30, 40};
      });
  add("band-limited minimum phase, the score's end faded", Rendering::band_limited, 11025, 8,
      {5}, [](ConvertOptions& o) { o.fade_ms = 200; });
  add("band-limited, stereo and looped", Rendering::band_limited, 16000, 16, {}, [](ConvertOptions& o) {
    o.stereo = true;
    o.pan[2] = 100;
    o.loop_from = LOOP_FROM_FIRST_PLAYING_LINE;
    o.loops = 2;
  });
  return all;
}

class Notes : public NoteSink {
 public:
  void note(const NoteEvent& e) override {
    events.emplace_back(e.voice, e.note, e.start_sample, e.end_sample, e.pass);
  }
  std::vector<std::tuple<int, int, std::uint64_t, std::uint64_t, std::uint32_t>> events;
};

struct Reading {
  std::vector<std::vector<std::uint8_t>> outputs;  // the mix, then the stems
  std::uint64_t seeked = 0;                        // where seek() left it
  Notes notes;
  std::string console;
  ScoreStatus status = ScoreStatus::playing;
  ConvertResult result;
};

// A reading that makes `first` frames, seeks to `target` (with a target)
// and makes the rest, in blocks of several sizes.
Reading read(const Case& c, std::uint64_t first = 0, const std::uint64_t* target = nullptr) {
  Reading r;
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(c.options, kScore.data(), kScore.size(), messages, status);
  EXPECT_TRUE(open);
  if (!open) return r;
  for (int voice : c.stems) EXPECT_TRUE(open->add_stem(voice));
  open->listen_for_notes(&r.notes);
  const std::size_t count = open->buffer_count();
  r.outputs.resize(count);
  const auto make = [&](std::size_t frames) {
    std::vector<std::vector<std::uint8_t>> blocks(count);
    std::vector<void*> outs;
    for (std::size_t i = 0; i < count; ++i) {
      blocks[i].resize(frames * (i == 0 ? open->bytes_per_frame() : open->stem_bytes_per_frame()));
      outs.push_back(blocks[i].data());
    }
    const std::size_t n = open->read_each(outs.data(), frames);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t width = blocks[i].size() / frames;
      r.outputs[i].insert(r.outputs[i].end(), blocks[i].begin(), blocks[i].begin() + n * width);
    }
    return n;
  };
  if (first > 0) make(first);
  if (target != nullptr) {
    r.seeked = open->seek(*target);
    for (auto& output : r.outputs) output.clear();
  }
  const std::size_t blocks[] = {1000, 1, 20000, 333};
  for (std::size_t turn = 0; make(blocks[turn % 4]) == blocks[turn % 4]; ++turn) {
  }
  r.console = messages.console;
  r.status = open->status();
  r.result = open->result();
  return r;
}

TEST(OpenScoreSeek, TheFramesAfterASeekAreTheWholeReadingsFromThere) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const Reading whole = read(c);
    ASSERT_EQ(whole.status, ScoreStatus::ended);
    const std::uint64_t end = whole.result.length;
    ASSERT_GT(whole.notes.events.size(), 20u);
    // A note's first frame deep in the score: where a stretch begins.
    const std::uint64_t change = std::get<2>(whole.notes.events[whole.notes.events.size() / 2]);
    const std::uint64_t loop_start = whole.result.loop_start;
    const std::uint64_t loop_end = whole.result.loop_end;
    std::vector<std::uint64_t> targets = {0,          1,          44,         45,
                                          46,         1001,       change - 46, change - 45,
                                          change - 1, change,     change + 1, change + 4567,
                                          end - 1,    end,        end + 5000};
    if (loop_end > 0) {
      // In the loop's first pass, at its start, and in a later pass.
      for (std::uint64_t at : {loop_start, loop_start + 3, loop_end, loop_end + 777}) {
        targets.push_back(at);
      }
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
      const std::uint64_t target = targets[k];
      // Every other seek from a reading that has made frames already.
      const std::uint64_t first = k % 2 == 1 && target > 777 ? 777 : 0;
      SCOPED_TRACE(::testing::Message() << "to frame " << target << " after " << first);
      const Reading after = read(c, first, &target);
      const std::uint64_t at = std::min(target, end);
      EXPECT_EQ(after.seeked, at);
      ASSERT_EQ(after.outputs.size(), whole.outputs.size());
      for (std::size_t i = 0; i < whole.outputs.size(); ++i) {
        const std::size_t width = whole.outputs[i].size() / end;
        const std::vector<std::uint8_t> rest(whole.outputs[i].begin() + at * width,
                                             whole.outputs[i].end());
        EXPECT_TRUE(after.outputs[i] == rest) << "output " << i;
      }
      EXPECT_EQ(after.notes.events, whole.notes.events);
      EXPECT_EQ(after.console, whole.console);
      EXPECT_EQ(after.status, ScoreStatus::ended);
      EXPECT_EQ(after.result.length, end);
      EXPECT_EQ(after.result.loop_start, loop_start);
      EXPECT_EQ(after.result.loop_end, loop_end);
      EXPECT_TRUE(after.result.completed);
    }
  }
}

TEST(OpenScoreSeek, ASeekBackMovesNothingAndAStopEndsIt) {
  const std::string score = "CD\nO9C\nE\n";
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(ConvertOptions{}, score.data(), score.size(), messages, status);
  ASSERT_TRUE(open);
  std::vector<std::uint8_t> out(1000);
  ASSERT_EQ(open->read(out.data(), out.size()), out.size());
  EXPECT_EQ(open->seek(10), 1000u);
  EXPECT_EQ(open->seek(1000), 1000u);
  // The error of the second line stops the walk where the first ends.
  EXPECT_EQ(open->seek(100000), 2u * 11048);
  EXPECT_EQ(open->status(), ScoreStatus::stopped);
  EXPECT_EQ(messages_of(messages.console), "\nerror: \"O9\"");
  EXPECT_EQ(open->read(out.data(), 1), 0u);
  // No stem once the reading has moved.
  auto fresh = OpenScore::open_bytes(ConvertOptions{}, score.data(), score.size(), messages, status);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->seek(50), 50u);
  EXPECT_FALSE(fresh->add_stem(0));
}

}  // namespace
}  // namespace tinkra::testing
