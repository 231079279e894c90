#pragma once
// The WAVE file: a 44-byte RIFF/WAVE header (PCM, mono, 8-bit) and the sample
// bytes, all written through one 8192-byte buffer.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tinkra {

class Console;

// Where the WAVE bytes go: a file, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; false on failure.
  virtual bool write(const void* data, std::size_t size) = 0;
  // Moves the write position to the start; false on failure.
  virtual bool rewind() = 0;
};

inline constexpr std::size_t FILEBUF_SIZE = 8192;
inline constexpr std::size_t WAV_HEADER_SIZE = 44;
// The largest data size whose RIFF chunk size (data size + 36) fits 32 bits.
inline constexpr std::uint32_t MAX_DATA_SIZE = 0xFFFFFFFFu - 36;

using WavHeader = std::array<std::uint8_t, WAV_HEADER_SIZE>;
WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate);

struct WavWriter {
  WavWriter(Console& console, ByteSink& sink) : console(&console), sink(&sink) {}

  Console* console;
  ByteSink* sink;
  std::uint16_t buffer_fill = 0;
  bool placeholder_written = false;
  alignas(64) std::uint8_t sample_buffer[FILEBUF_SIZE];
};

// Writes `size` bytes to the sink; a failure stops the run with
// "\nfile write error.".
void write_block(WavWriter& writer, const void* data, std::size_t size);

// For writing many samples at once: the free space behind buffer_fill, to be
// filled and then handed back with commit_samples, which writes out the whole
// buffer once it holds FILEBUF_SIZE bytes.
inline std::uint8_t* free_space(WavWriter& writer, std::size_t& available) {
  available = FILEBUF_SIZE - writer.buffer_fill;
  return writer.sample_buffer + writer.buffer_fill;
}
inline void commit_samples(WavWriter& writer, std::size_t count) {
  writer.buffer_fill = static_cast<std::uint16_t>(writer.buffer_fill + count);
  if (writer.buffer_fill == FILEBUF_SIZE) {
    write_block(writer, writer.sample_buffer, FILEBUF_SIZE);
    writer.buffer_fill = 0;
  }
}

// One sample byte.
inline void write_sample(WavWriter& writer, std::uint8_t value) {
  writer.sample_buffer[writer.buffer_fill] = value;
  commit_samples(writer, 1);
}

void flush_samples(WavWriter& writer);

// Makes `size` bytes the new head of the buffer; more than FILEBUF_SIZE stops
// the run with "\nFILEBUF_SIZE is too short\n".
void begin_buffer(WavWriter& writer, const std::uint8_t* block,
                  std::uint16_t size);

// The first call puts the placeholder header at the head of the buffer; the
// second writes out the buffered samples and then the header over the
// placeholder at the start of the file.
void write_wav_header(WavWriter& writer, std::uint32_t data_size,
                      std::uint32_t rate);

}  // namespace tinkra
