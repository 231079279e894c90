// A whole conversion of the input as a score. The first two bytes give the
// sampling rate, the third chooses tempo adjust mode; the WAVE file goes to
// memory, and a file that grows past a few megabytes fails as a full disk
// would, which bounds the time of one input.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fatal.h"
#include "fuzz_support.h"
#include "score/line_reader.h"
#include "engine/conversion.h"
#include "engine/playback.h"
#include "wav/wav_writer.h"

namespace {

class Source : public tinkra::ByteSource {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ssize_t read(char* buffer, std::size_t size) override {
    // Small, uneven reads, to cross block boundaries inside lines.
    std::size_t n = std::min({size, size_ - pos_, std::size_t{777}});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class Sink : public tinkra::ByteSink {
 public:
  bool write(const void* data, std::size_t size) override {
    if (pos_ + size > kLimit) return false;
    if (bytes.size() < pos_ + size) bytes.resize(pos_ + size);
    std::memcpy(bytes.data() + pos_, data, size);
    pos_ += size;
    return true;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  std::vector<std::uint8_t> bytes;

 private:
  static constexpr std::size_t kLimit = 4 << 20;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::uint32_t rate = (std::uint32_t{data[0]} << 8) | data[1];
  if (rate == 0) rate = 1;
  bool adjust = (data[2] & 1) != 0;
  tinkra::Console console;
  Source source(data + 3, size - 3);
  Sink sink;
  auto conv = std::make_unique<tinkra::Conversion>(console, source, sink, rate,
                                                   adjust);
  bool completed = false;
  try {
    tinkra::write_wav_header(conv->writer, 0, rate);
    tinkra::run_playback(*conv);
    tinkra::write_wav_header(conv->writer, conv->tone.sample_count, rate);
    console.write("\nCompleted.\n");
    completed = true;
  } catch (const tinkra::FatalStop&) {
  }
  tinkra::fuzz::check_ending(console.captured(), completed);
  if (completed) {
    tinkra::fuzz::check_file(sink.bytes, conv->tone.sample_count, rate);
  }
  return 0;
}
