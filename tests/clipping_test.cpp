// Clipping is never silent: a rendering that clips says how many samples,
// when the first was and which gain would fit; 24 bits and --normalize leave
// room for any score, --gain scales the band-limited samples, and stems take
// the mix's gain.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/open_score.h"
#include "support/memory_io.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

// Six voices at V8 whose short high notes overshoot together, and six-voice
// chords at V15.
std::string six_voices_of(std::string_view text) {
  std::string line;
  for (int voice = 0; voice < 6; ++voice) {
    line.append(voice == 0 ? "" : ",");
    line.append(text);
  }
  line.push_back('\n');
  return line;
}
const std::string kOvershoot = six_voices_of("T218 V8 R32 O1E128 O8D96 O7G255 O8A255");
const std::string kChords =
    "V15O4C2,V15O4E2,V15O4G2,V15O5C2,V15O5E2,V15O5G2\n"
    "V15O3A2,V15O4C2,V15O4E2,V15O4A2,V15O5C2,V15O5E2\n";

struct Samples {
  std::vector<long> values;
  long limit;
};

// The samples of a mono file of `bits`, as signed values.
Samples samples_of(const std::vector<std::uint8_t>& file, unsigned bits) {
  const std::size_t start = bits == 24 ? 68 : 44;
  const unsigned width = bits / 8;
  Samples s{{}, bits == 8 ? 127 : bits == 16 ? 32767 : 8388607};
  for (std::size_t at = start; at + width <= file.size(); at += width) {
    long v = 0;
    for (unsigned b = 0; b < width; ++b) v |= static_cast<long>(file[at + b]) << (8 * b);
    if (width == 1) {
      v -= 128;
    } else {
      const long sign = 1L << (8 * width - 1);
      v = (v ^ sign) - sign;
    }
    s.values.push_back(v);
  }
  return s;
}

long peak_of(const Samples& s) {
  long peak = 0;
  for (long v : s.values) peak = std::max(peak, std::abs(v));
  return peak;
}

TEST(Clipping, TheFixturesAreToldWithTheirCountTimeAndFittingGain) {
  struct Case {
    const std::string* score;
    ConvertOptions options;
    unsigned bits;
  };
  ConvertOptions exact;
  exact.sample_rate = 22050;
  for (const Case& c : std::vector<Case>{{&kOvershoot, band_limited(22050), 16},
                                         {&kChords, band_limited(8000), 16},
                                         {&kChords, band_limited(22050), 16},
                                         {&kChords, band_limited(44100), 16},
                                         {&kChords, exact, 8}}) {
    const ConversionResult r = convert_text(*c.score, c.options);
    ASSERT_TRUE(r.completed);
    // Every clipped sample sits at the limit; the count and the first are
    // those of the file.
    const Samples s = samples_of(r.file, c.bits);
    std::size_t at_limit = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      if (std::abs(s.values[i]) != s.limit) continue;
      if (at_limit++ == 0) first = i;
    }
    ASSERT_GT(at_limit, 0u) << *c.score;
    char time[32];
    std::snprintf(time, sizeof time, "%zu:%02zu.%zu", first * 10 / c.options.sample_rate / 600,
                  first * 10 / c.options.sample_rate % 600 / 10,
                  first * 10 / c.options.sample_rate % 10);
    const std::string told = std::to_string(at_limit) + " sample" + (at_limit == 1 ? "" : "s") +
                             " clipped, first at " + time;
    EXPECT_NE(r.gnu.find("warning: " + told + ";"), std::string::npos) << r.gnu;
    if (c.options.rendering == Rendering::band_limited) {
      // The gain it names fits: with it nothing clips.
      const std::size_t g = r.gnu.find("--gain=");
      ASSERT_NE(g, std::string::npos) << r.gnu;
      const double db = std::stod(r.gnu.substr(g + 7));
      ConvertOptions fitted = c.options;
      fitted.gain_centibels = static_cast<std::int32_t>(std::lround(db * 100));
      const ConversionResult f = convert_text(*c.score, fitted);
      EXPECT_EQ(f.gnu.find("clipped"), std::string::npos) << db << " dB: " << f.gnu;
      // And a tenth of a dB less would not.
      fitted.gain_centibels += 10;
      EXPECT_NE(convert_text(*c.score, fitted).gnu.find("clipped"), std::string::npos) << db;
    } else {
      EXPECT_NE(r.gnu.find("the exact rendering keeps its samples"), std::string::npos);
    }
  }
}

TEST(Clipping, TwentyFourBitsAndNormalizingLeaveRoom) {
  for (const std::string* score : {&kOvershoot, &kChords}) {
    for (std::uint32_t rate : {8000u, 22050u, 44100u}) {
      const ConversionResult wide = convert_text(*score, band_limited(rate, 24));
      EXPECT_EQ(wide.gnu.find("clipped"), std::string::npos) << wide.gnu;
      EXPECT_LT(peak_of(samples_of(wide.file, 24)), 8388607);
      for (std::int32_t target : {-100, -600, 0}) {
        ConvertOptions options = band_limited(rate);
        options.normalize = true;
        options.normalize_centibels = target;
        const ConversionResult n = convert_text(*score, options);
        ASSERT_TRUE(n.completed);
        EXPECT_EQ(n.gnu.find("clipped"), std::string::npos) << n.gnu;
        const double dbfs = 20 * std::log10(peak_of(samples_of(n.file, 16)) / 32767.0);
        EXPECT_LE(dbfs, target / 100.0 + 0.001) << rate;
        EXPECT_GT(dbfs, target / 100.0 - 0.1) << rate;
      }
    }
  }
  // The loudest score there is: six voices at V15 on the same high note.
  const ConversionResult loudest = convert_text(
      six_voices_of("V15 O7 L64 CR C R CCC"), band_limited(22050, 24));
  EXPECT_EQ(loudest.gnu.find("clipped"), std::string::npos);
}

// The room of 24 bits is headroom: the same rendering sits 12 dB below its
// 16-bit file, as --help and the documents say.
TEST(Clipping, TwentyFourBitsSitTwelveDecibelsBelowSixteen) {
  const std::string chord = "V15O4C2,V15O4E2,V15O4G2\n";
  ConvertOptions twenty_four = band_limited(22050);
  twenty_four.bits = 24;
  const double sixteen = peak_of(samples_of(convert_text(chord, band_limited(22050)).file, 16)) / 32767.0;
  const double wide = peak_of(samples_of(convert_text(chord, twenty_four).file, 24)) / 8388607.0;
  EXPECT_NEAR(20 * std::log10(sixteen / wide), 12.0, 0.1);
}

TEST(Clipping, TheGainScalesEverySample) {
  const std::string score = "V4O4L8CEG>C<GEC,V3O2L4CG\n";
  const Samples plain = samples_of(convert_text(score, band_limited(22050)).file, 16);
  for (std::int32_t centibels : {-602, 600, -6000}) {
    // The factor as the buffer holds it: 2^-16 steps.
    const double factor = gain_factor(centibels) / 65536.0;
    ConvertOptions options = band_limited(22050);
    options.gain_centibels = centibels;
    const Samples s = samples_of(convert_text(score, options).file, 16);
    ASSERT_EQ(s.values.size(), plain.values.size());
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      // Both roundings: the file's own and the one before the gain, scaled.
      ASSERT_NEAR(s.values[i], plain.values[i] * factor, 0.51 + 0.5 * factor) << i;
    }
  }
}

TEST(Clipping, TheProgramTellsItInFilesAndPipesButNotInTheDefaultMode) {
  TempDir dir;
  dir.write("six.mml", kOvershoot);
  dir.write("chords.mml", kChords);
  const std::string told = "six.mml: warning: 1 sample clipped, first at 0:00.0; --gain=-0.9 dB fits\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--band-limited", "--diagnostics=gnu", "six.mml", "six.wav"},
           {"--band-limited", "--diagnostics=gnu", "six.mml", "-"},
           {"--band-limited", "--diagnostics=gnu", "--check", "six.mml"},
       }) {
    const RunResult r = run_tinkra_in(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(told), std::string::npos) << args.back() << ": " << r.err;
    // The closing line counts it as the warning it is.
    EXPECT_NE(r.err.find(", 1 warning\n"), std::string::npos) << args.back() << ": " << r.err;
  }
  // The classic form of a run with long options tells it too.
  const RunResult classic = run_tinkra_in(dir, {"--band-limited", "six.mml", "six.wav"});
  EXPECT_NE(classic.err.find("\nwarning: 1 sample clipped"), std::string::npos) << classic.err;
  // The default mode says what it always said, clipping or not.
  const RunResult plain = run_tinkra_in(dir, {"chords.mml", "chords.wav"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.find("clipped"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.substr(plain.out.size() - 12), "\nCompleted.\n");
  // A gain goes with the band-limited rendering only.
  EXPECT_EQ(run_tinkra_in(dir, {"--gain=-3", "chords.mml", "x.wav"}).status, 1);
  EXPECT_EQ(run_tinkra_in(dir, {"--band-limited", "--gain=30", "chords.mml", "x.wav"}).status, 1);
  EXPECT_EQ(run_tinkra_in(dir, {"--band-limited", "--gain=-3x", "chords.mml", "x.wav"}).status, 1);
  EXPECT_EQ(run_tinkra_in(dir, {"--band-limited", "--normalize=1", "chords.mml", "x.wav"}).status, 1);
}

TEST(Clipping, NormalizingGivesAPipeTheFileBytesAndStemsTheMixGain) {
  TempDir dir;
  dir.write("chords.mml", kChords);
  const RunResult file =
      run_tinkra_in(dir, {"--band-limited", "--normalize", "--stems", "chords.mml", "c.wav"});
  ASSERT_EQ(file.status, 0) << file.err;
  const RunResult pipe = run_tinkra_in(dir, {"--band-limited", "--normalize", "chords.mml", "-"});
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, dir.read("c.wav"));
  EXPECT_EQ(pipe.err.find("clipped"), std::string::npos);
  // The stems add up to the mix, each at the mix's gain.
  const std::string mix_bytes = dir.read("c.wav");
  const Samples mix = samples_of({mix_bytes.begin(), mix_bytes.end()}, 16);
  std::vector<long> sum(mix.values.size(), 0);
  for (int voice = 1; voice <= 6; ++voice) {
    const std::string bytes = dir.read("c." + std::to_string(voice) + ".wav");
    const Samples stem = samples_of({bytes.begin(), bytes.end()}, 16);
    ASSERT_EQ(stem.values.size(), sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += stem.values[i];
  }
  for (std::size_t i = 0; i < sum.size(); ++i) ASSERT_NEAR(sum[i], mix.values[i], 4) << i;
}

TEST(Clipping, TwentyFourBitFilesReadBackWithSoxAndLibsndfile) {
  TempDir dir;
  dir.write("chords.mml", kChords);
  const RunResult r = run_shell_in(
      dir,
      "$TINKRA -q --band-limited --bits=24 chords.mml c.wav && "
      "$TINKRA -q --band-limited --bits=24 chords.mml - > p.wav && cmp c.wav p.wav && "
      "sox --i -b c.wav && sox --i -e c.wav && sox c.wav -t raw - | wc -c && "
      "sndfile-info c.wav | grep -E \"^(Frames|Format)\"");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = dir.read("c.wav");
  const std::size_t frames = (bytes.size() - 68) / 3;
  EXPECT_NE(r.out.find("24\nSigned Integer PCM\n"), std::string::npos) << r.out;
  const std::string raw_size = std::to_string(frames * 3);
  const std::string frame_count = std::to_string(frames);
  EXPECT_NE(r.out.find(raw_size), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(frame_count), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Frames      : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Format      : 0x00130003"), std::string::npos) << r.out;  // PCM, 24 bits
}

}  // namespace
}  // namespace tinkra::testing
