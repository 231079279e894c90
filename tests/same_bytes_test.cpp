// The band-limited rendering gives the same bytes on every build: its kernel
// and its mix are integer arithmetic. Each case is compared with the bytes a
// Release build made; a difference names the first sample that differs, its
// time and both values, which tells far more than a changed hash would.
//
// The expected bytes live in tests/data/same_bytes/ and are built into the
// tests. After a deliberate change of the rendering, run the tests with
// TINKRA_WRITE_EXPECTED=DIR to write every case's new bytes into DIR, look
// at them, and copy them there.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "support/memory_io.h"
#include "support/render_voices.h"
#include "support/same_bytes_data.h"
#include "tone/band_limited_renderer.h"

namespace tinkra::testing {
namespace {

// The sample at `i` of `bytes` samples of `width` bytes, as a signed value.
long sample_at(const std::vector<std::uint8_t>& bytes, std::size_t offset,
               std::size_t i, unsigned width) {
  const std::size_t at = offset + i * width;
  if (width == 1) return static_cast<long>(bytes[at]) - 128;
  long v = 0;
  for (unsigned b = 0; b < width; ++b) v |= static_cast<long>(bytes[at + b]) << (8 * b);
  const long sign = 1L << (8 * width - 1);
  return (v ^ sign) - sign;
}

// Empty when the bytes agree; otherwise what differs first. Samples start
// `offset` bytes in (the header's size, or 0).
std::string first_difference(const std::vector<std::uint8_t>& actual,
                             std::string_view expected, std::size_t offset,
                             unsigned width, std::uint32_t rate) {
  const std::vector<std::uint8_t> want(expected.begin(), expected.end());
  const std::size_t have = actual.size() < offset ? 0 : (actual.size() - offset) / width;
  const std::size_t need = want.size() < offset ? 0 : (want.size() - offset) / width;
  for (std::size_t i = 0; i < std::min(have, need); ++i) {
    const long a = sample_at(actual, offset, i, width);
    const long e = sample_at(want, offset, i, width);
    if (a != e) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "sample %zu (%.3f ms at %u Hz) is %ld, expected %ld", i,
                    1000.0 * static_cast<double>(i) / rate, rate, a, e);
      return text;
    }
  }
  if (actual.size() != want.size()) {
    return std::to_string(have) + " samples made, " + std::to_string(need) +
           " expected; the first " + std::to_string(std::min(have, need)) + " agree";
  }
  for (std::size_t b = 0; b < offset; ++b) {
    if (actual[b] != want[b]) return "the header differs first at byte " + std::to_string(b);
  }
  return {};
}

void expect_same(const std::string& name, const std::vector<std::uint8_t>& actual,
                 std::size_t offset, unsigned width, std::uint32_t rate) {
  if (const char* dir = std::getenv("TINKRA_WRITE_EXPECTED")) {
    std::ofstream(std::string(dir) + "/" + name + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(actual.data()),
               static_cast<std::streamsize>(actual.size()));
  }
  const std::string_view* expected = expected_bytes(name);
  ASSERT_NE(expected, nullptr) << "no expected bytes for " << name;
  const std::string difference = first_difference(actual, *expected, offset, width, rate);
  EXPECT_TRUE(difference.empty()) << name << ": " << difference;
}

TEST(SameBytes, TheRendererFromEveryBuild) {
  // Six voices with notes, rests, volume changes and leads, played straight
  // into the buffer.
  const std::vector<Script> script = {
      {{{0, 45, 8, 0}, {1, 52, 6, 0}, {2, 33, 10, 0}}, 700},
      {{{0, 47, 8, 61}, {3, 88, 12, 61}}, 333},
      {{{1, kRest, 6, 140}, {2, 0, 15, 140}}, 1025},
      {{{0, 95, 3, 12}, {4, 60, 9, 12}, {5, 71, 7, 12}}, 1500},
      {{{3, kRest, 0, 161}, {0, 45, 0, 161}}, 400},
  };
  struct Case {
    std::uint32_t rate;
    unsigned bits;
  };
  for (const Case& c : std::vector<Case>{{22050, 16},
                                         {22050, 8},
                                         {22050, 24},
                                         {8000, 16},
                                         {44100, 16},
                                         {3000, 16}}) {  // rows rounded to the nearest of 1024
    BandLimitedRenderer renderer;
    expect_same("renderer_" + std::to_string(c.rate) + "_" + std::to_string(c.bits),
                play(renderer, c.rate, script, c.bits), 0, c.bits / 8, c.rate);
  }
}

TEST(SameBytes, WholeFilesFromEveryBuild) {
  struct Case {
    const char* name;
    const char* score;
    std::uint32_t rate;
    std::uint8_t bits;
    StepPhase phase = StepPhase::by_rate;
  };
  // Notes, rests, volumes and leads on six voices; and voices whose texts end
  // together with the line's, placed from the next line's turn.
  const char* notes =
      "T240L32V12O4CEG>CEG>C<<<C16,T240L32V6O2CG>C<G V3CG,T240L32R32V15O6C#D#F#G#\n"
      "T90O3A64R64,T240L64O5EFGAB>CDE,T240L32V0C\n";
  const char* ending = "T240L16 C E G >C , T240L32 E G E G E G E G , T240L8 G >C\nT240R16,,\n";
  for (const Case& c : std::vector<Case>{{"notes", notes, 22050, 16},
                                         {"notes", notes, 22050, 8},
                                         {"notes", notes, 22050, 24},
                                         {"notes", notes, 8000, 16},
                                         {"notes", notes, 44100, 16},
                                         {"ending", ending, 22050, 16},
                                         {"ending", ending, 8000, 8},
                                         // Either step at any rate: the
                                         // linear-phase one as at 22050 Hz.
                                         {"notes", notes, 8000, 16, StepPhase::linear},
                                         {"notes", notes, 22050, 16, StepPhase::minimum}}) {
    ConvertOptions options;
    options.sample_rate = c.rate;
    options.rendering = Rendering::band_limited;
    options.bits = c.bits;
    options.step_phase = c.phase;
    const ConversionResult r = convert_text(c.score, options);
    ASSERT_TRUE(r.completed) << c.name;
    const char* phase = c.phase == StepPhase::linear    ? "_linear"
                        : c.phase == StepPhase::minimum ? "_minimum"
                                                        : "";
    expect_same(std::string("file_") + c.name + "_" + std::to_string(c.rate) + "_" +
                    std::to_string(c.bits) + phase,
                r.file, c.bits == 24 ? 68 : 44, c.bits / 8u, c.rate);
  }
}

}  // namespace
}  // namespace tinkra::testing
