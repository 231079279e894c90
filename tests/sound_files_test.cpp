// FLAC and Ogg through libsndfile: FLAC gives back the WAVE's samples, Ogg
// opens in sox, and a loop marked with the frames becomes LOOPSTART and
// LOOPLENGTH comments in the FLAC file.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/sound_file.h"
#include "common/memory_io.h"
#include "support/process.h"
#include "support/sanitized.h"

namespace tinkra {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::run_shell_in;
using testing::run_tinkra_in;

constexpr const char* kScore = "T150V15O4L8CDEFG>C<G4,V9O3C2E4.\nK3O5C1\n";

// The samples of a file as sox decodes them, 16-bit signed.
std::string decoded(const TempDir& dir, const std::string& name) {
  RunResult r = run_shell_in(dir, "sox " + name + " -t raw -e signed -b 16 -");
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return r.out;
}

TEST(SoundFiles, FlacHoldsTheWaveSamplesAndOggOpensInSox) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  struct Row {
    std::vector<std::string> options;
  };
  for (const Row& row : std::vector<Row>{
           {{}},                                          // exact, 8-bit
           {{"--band-limited"}},                          // 16-bit
           {{"--band-limited", "--bits=8", "-r", "44100"}},
       }) {
    TempDir dir;
    dir.write("song.mml", kScore);
    auto run = [&](std::vector<std::string> more) {
      std::vector<std::string> args = row.options;
      args.insert(args.end(), {"-q", "song.mml"});
      args.insert(args.end(), more.begin(), more.end());
      RunResult r = run_tinkra_in(dir, args);
      EXPECT_EQ(r.status, 0) << more.back() << ": " << r.err;
    };
    run({"-o", "song.wav"});
    run({"-o", "song.flac"});
    run({"-o", "song.ogg"});
    run({"--format=flac", "-o", "named.wav"});
    const std::string wave = decoded(dir, "song.wav");
    ASSERT_GT(wave.size(), 1000u);
    EXPECT_EQ(dir.read("song.flac").substr(0, 4), "fLaC");
    EXPECT_TRUE(decoded(dir, "song.flac") == wave);
    EXPECT_TRUE(dir.read("named.wav") == dir.read("song.flac"));
    // Lossy: the same length, and sound in it.
    EXPECT_EQ(dir.read("song.ogg").substr(0, 4), "OggS");
    EXPECT_EQ(decoded(dir, "song.ogg").size(), wave.size());
    // Through a pipe the same bytes as into a file.
    std::string options;
    for (const std::string& o : row.options) options += o + " ";
    RunResult piped =
        run_shell_in(dir, "$TINKRA -q " + options + "--format=flac song.mml - | cat > piped.flac");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(dir.read("piped.flac") == dir.read("song.flac"));
  }
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

TEST(SoundFiles, OpusAtItsRatesAndTheDefaultModeKeepsWave) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  TempDir dir;
  dir.write("song.mml", kScore);
  RunResult opus = run_tinkra_in(dir, {"-q", "-r", "48000", "song.mml", "-o", "song.opus"});
  EXPECT_EQ(opus.status, 0) << opus.err;
  EXPECT_EQ(dir.read("song.opus").substr(0, 4), "OggS");
  EXPECT_NE(dir.read("song.opus").find("OpusHead"), std::string::npos);
  // No rate given: made at 48000 Hz, the rate in the stream's header, and
  // said on standard error.
  RunResult by_default = run_tinkra_in(dir, {"-q", "song.mml", "-o", "default.opus"});
  EXPECT_EQ(by_default.status, 0) << by_default.err;
  EXPECT_NE(by_default.err.find("note: default.opus is Ogg Opus, made at 48000 Hz"),
            std::string::npos) << by_default.err;
  const std::string head = dir.read("default.opus");
  const std::size_t at = head.find("OpusHead");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(head.substr(at + 12, 4), le32(48000));
  // Without options the name's ending changes nothing: a WAVE file, as ever.
  RunResult plain = run_tinkra_in(dir, {"song.mml", "plain.flac"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(dir.read("plain.flac").substr(0, 4), "RIFF");
}

// Frames of `bits` per sample as numbers in the top bits of 32, and the
// raw samples sox gives back for them (8 bits unsigned, else signed
// little-endian).
struct Frames {
  std::vector<std::int32_t> numbers;
  std::string data;
};
Frames sloped_square(std::uint32_t samples, unsigned bits) {
  const unsigned width = bits / 8;
  Frames frames;
  for (std::uint32_t i = 0; i < samples; ++i) {
    // A square wave with a slope, so every byte of a sample matters.
    const std::uint32_t v = (i % 40 < 20 ? 0x123456u + i : 0xFEDCBAu - i) << 8;
    const std::uint32_t top = v >> (32 - bits) << (32 - bits);
    frames.numbers.push_back(static_cast<std::int32_t>(top));
    const std::uint32_t stored = bits == 8 ? top ^ 0x80000000u : top;
    for (unsigned b = 0; b < width; ++b) {
      frames.data += static_cast<char>(stored >> (32 - bits + 8 * b));
    }
  }
  return frames;
}

TEST(SoundFiles, LoopPointsBecomeFlacComments) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  for (unsigned bits : {8u, 16u, 24u}) {
    TempDir dir;
    MemoryWave flac(SIZE_MAX);
    SoundFileSink sink(flac, SoundFormat::flac);
    ASSERT_TRUE(sink.can_encode(22050, bits)) << sink.failure();
    const Frames frames = sloped_square(30000, bits);
    // As bytes in pieces of odd sizes, as a writer's blocks may cut them:
    // no number is lost or torn where a piece ends.
    FramesFromBytes bytes(sink);
    bytes.set_loop({true, 1000, 25000});
    const auto* p = reinterpret_cast<const char*>(frames.numbers.data());
    const std::size_t size = frames.numbers.size() * 4;
    for (std::size_t at = 0; at < size; at += 7777) {
      ASSERT_TRUE(bytes.write(p + at, std::min<std::size_t>(7777, size - at)));
    }
    ASSERT_TRUE(bytes.finish()) << sink.failure();
    dir.write("loop.flac", std::string(flac.bytes().begin(), flac.bytes().end()));
    RunResult comments = run_shell_in(dir, "sox --i -a loop.flac");
    EXPECT_NE(comments.out.find("LOOPSTART=1000\n"), std::string::npos) << comments.out;
    EXPECT_NE(comments.out.find("LOOPLENGTH=25000\n"), std::string::npos) << comments.out;
    // Every sample comes back as it went in, after the comments went in.
    RunResult samples = run_shell_in(
        dir, "sox loop.flac -t raw -e " + std::string(bits == 8 ? "unsigned" : "signed") +
                 " -b " + std::to_string(bits) + " -");
    EXPECT_TRUE(samples.out == frames.data) << bits << " bits";
  }
}

// Bytes that stop inside a number are not a whole sound: the end refuses
// them rather than drop the piece.
TEST(SoundFiles, FramesCutInsideANumberAreRefusedAtTheEnd) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  MemoryWave flac(SIZE_MAX);
  SoundFileSink sink(flac, SoundFormat::flac);
  ASSERT_TRUE(sink.can_encode(22050, 16));
  FramesFromBytes bytes(sink);
  const std::int32_t numbers[] = {1 << 16, -(1 << 16)};
  ASSERT_TRUE(bytes.write(numbers, 6));
  EXPECT_FALSE(bytes.finish());
}

// Reads an Ogg stream's pages, checking each page's checksum, and prints the
// comments of its comment header.
constexpr const char* kReadOgg = R"(import struct, sys
data = open(sys.argv[1], "rb").read()
table = []
for i in range(256):
    r = i << 24
    for _ in range(8):
        r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else r << 1
    table.append(r & 0xFFFFFFFF)
def crc(page):
    c = 0
    for b in page:
        c = ((c << 8) & 0xFFFFFFFF) ^ table[((c >> 24) ^ b) & 0xFF]
    return c
at, packets, packet, number = 0, [], b"", 0
while at < len(data):
    assert data[at:at + 4] == b"OggS"
    n = data[at + 26]
    laces = data[at + 27:at + 27 + n]
    size = 27 + n + sum(laces)
    page = bytearray(data[at:at + size])
    assert struct.unpack("<I", page[18:22])[0] == number
    stored = struct.unpack("<I", page[22:26])[0]
    page[22:26] = b"\0\0\0\0"
    assert crc(page) == stored, "bad checksum on page %d" % number
    body = 27 + n
    for lace in laces:
        packet += page[body:body + lace]
        body += lace
        if lace < 255:
            packets.append(packet)
            packet = b""
    at += size
    number += 1
tags = packets[1]
skip = 8 if tags.startswith(b"OpusTags") else 7
vendor = struct.unpack("<I", tags[skip:skip + 4])[0]
at = skip + 4 + vendor
count = struct.unpack("<I", tags[at:at + 4])[0]
at += 4
for _ in range(count):
    length = struct.unpack("<I", tags[at:at + 4])[0]
    print(tags[at + 4:at + 4 + length].decode())
    at += 4 + length
)";

// The loop of --loop-points as the WAVE's smpl chunk has it: its first
// frame and its length.
std::pair<std::uint32_t, std::uint32_t> smpl_loop(const std::string& wave) {
  const std::size_t at = wave.rfind("smpl");
  EXPECT_NE(at, std::string::npos);
  auto word = [&](std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(wave.data() + at + 8 + offset);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  };
  return {word(44), word(48) - word(44) + 1};
}

TEST(SoundFiles, LoopPointsBecomeCommentsOfEveryFormat) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  TempDir dir;
  dir.write("song.mml", "T120O4L8CDEF\nGAB>C<\n");
  dir.write("read_ogg.py", kReadOgg);
  auto run = [&](const std::string& name) {
    RunResult r = run_tinkra_in(dir, {"-q", "-r", "48000", "song.mml", "--loop-from=2",
                                      "--loop-points", "-o", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  };
  run("song.wav");
  const auto [start, length] = smpl_loop(dir.read("song.wav"));
  EXPECT_GT(start, 0u);
  const std::string expected =
      "LOOPSTART=" + std::to_string(start) + "\nLOOPLENGTH=" + std::to_string(length) + "\n";
  for (const char* name : {"song.flac", "song.ogg", "song.opus"}) {
    run(name);
    std::string comments = std::string(name) == "song.flac"
                               ? run_shell_in(dir, std::string("sox --i -a ") + name).out
                               : run_shell_in(dir, std::string("/usr/bin/python3 read_ogg.py ") + name).out;
    EXPECT_NE(comments.find(expected), std::string::npos) << name << ": " << comments;
  }
  // What sox reads is whole: the WAVE's samples, the Vorbis stream's length.
  const std::string wave = decoded(dir, "song.wav");
  EXPECT_TRUE(decoded(dir, "song.flac") == wave);
  EXPECT_EQ(decoded(dir, "song.ogg").size(), wave.size());
}

// A score that makes no sample: FLAC and Ogg Vorbis give a stream of no
// samples that sox opens; Ogg Opus, which cannot, is refused and nothing is
// left.
TEST(SoundFiles, AnEmptyScoreGivesAnEmptyStreamOrIsRefused) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  struct Row {
    std::string name;
    bool written;
  };
  for (const Row& row : std::vector<Row>{{"e.flac", true}, {"e.ogg", true}, {"e.opus", false}}) {
    TempDir dir;
    dir.write("empty.mml", "");
    RunResult r = run_tinkra_in(dir, {"-q", "-r", "48000", "-o", row.name, "empty.mml"});
    if (row.written) {
      EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
      RunResult read = run_shell_in(dir, "sox " + row.name + " -t raw - | wc -c");
      EXPECT_EQ(read.status, 0) << row.name << ": " << read.err;
      EXPECT_EQ(read.out, "0\n") << row.name;
    } else {
      EXPECT_EQ(r.status, 1) << row.name;
      EXPECT_NE(r.err.find("the score makes no sound"), std::string::npos) << r.err;
      // The reason alone: no bare write error before it.
      EXPECT_EQ(r.err.find("file write error"), std::string::npos) << r.err;
      EXPECT_EQ(dir.list(), std::vector<std::string>{"empty.mml"});
    }
  }
}

// Only what it holds: a count of the bytes and the first few.
class CountingSink : public ByteSink {
 public:
  bool write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    if (head.size() < 4) head.append(p, std::min<std::size_t>(size, 4 - head.size()));
    count += size;
    return true;
  }
  bool rewind() override { return false; }
  std::uint64_t count = 0;
  std::string head;
};

// Noise, which FLAC cannot make smaller: 24 MB of encoded stream, and the
// encoder's memory stays a few MiB (the stream is held in a scratch file,
// here in the test's directory).
TEST(SoundFiles, AFlacEncoderHoldsItsStreamOnDiskNotInMemory) {
  if (!sound_files_built_in()) GTEST_SKIP() << "built without libsndfile";
  constexpr std::uint32_t kSamples = 8u << 20;
  TempDir dir;
  const int directory = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  CountingSink out;
  {
    SoundFileSink sink(out, SoundFormat::flac, directory);
    ASSERT_TRUE(sink.can_encode(44100, 24)) << sink.failure();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::mt19937 noise(27);
    std::vector<std::int32_t> block(4096);
    for (std::uint32_t done = 0; done < kSamples; done += 4096) {
      for (auto& n : block) n = static_cast<std::int32_t>(noise() & 0xFFFFFF00u);
      ASSERT_TRUE(sink.frames(block.data(), block.size()));
    }
    ASSERT_TRUE(sink.finish({})) << sink.failure();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
#ifndef TINKRA_SANITIZED
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "KiB more at the peak";
#endif
  }
  close(directory);
  EXPECT_EQ(out.head, "fLaC");
  EXPECT_GT(out.count, 3ull * kSamples);
  EXPECT_EQ(dir.list(), std::vector<std::string>{});  // the scratch file had no name
}

}  // namespace
}  // namespace tinkra
