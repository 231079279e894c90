#pragma once
// The WAVE file, the one writer of it that the program, the C library and
// the language server use: the header (a 44-byte RIFF/WAVE one for PCM up
// to 16 bits, the extensible one above), the sample bytes, and what follows
// them (the pad byte, the `smpl` chunk of loop points), the bytes written
// through one 8192-byte buffer. Every operation reports a failed write as its
// result; what to do about it is the caller's.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

namespace tinkra {

inline constexpr std::size_t FILEBUF_SIZE = 8192;
inline constexpr std::size_t WAV_HEADER_SIZE = 44;
// The largest data size whose RIFF chunk size (data size + 36) fits 32 bits.
inline constexpr std::uint32_t MAX_DATA_SIZE = 0xFFFFFFFFu - 36;

using WavHeader = std::array<std::uint8_t, WAV_HEADER_SIZE>;
// `bits` per sample: 8 (unsigned) or 16 (signed, little-endian).
// `trailing` bytes of chunks follow the data (after its pad byte, when the
// data's size is odd); the RIFF size counts them.
// `channels` samples make a frame, interleaved (1: mono, 2: left, right).
WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate,
                          std::uint32_t bits = 8, std::uint32_t trailing = 0,
                          std::uint32_t channels = 1);

// A `smpl` chunk with one forward loop that repeats without end, from frame
// `first` to frame `last`, both played.
inline constexpr std::size_t SMPL_CHUNK_SIZE = 68;
using SmplChunk = std::array<std::uint8_t, SMPL_CHUNK_SIZE>;
SmplChunk make_smpl_chunk(std::uint32_t rate, std::uint32_t first, std::uint32_t last);

struct WavWriter {
  explicit WavWriter(ByteSink& sink) : sink(&sink) {}

  ByteSink* sink;
  std::uint16_t buffer_fill = 0;
  // Bytes of one sample: the buffer is written out once another would not
  // fit.
  std::uint8_t frame_bytes = 1;
  bool placeholder_written = false;
  alignas(64) std::uint8_t sample_buffer[FILEBUF_SIZE];
};

// For writing many samples at once: the free space behind buffer_fill, to be
// filled and then handed back with commit_samples, which writes out the whole
// buffer once it holds FILEBUF_SIZE bytes.
inline std::uint8_t* free_space(WavWriter& writer, std::size_t& available) {
  available = FILEBUF_SIZE - writer.buffer_fill;
  return writer.sample_buffer + writer.buffer_fill;
}
[[nodiscard]] inline bool commit_samples(WavWriter& writer, std::size_t count) {
  writer.buffer_fill = static_cast<std::uint16_t>(writer.buffer_fill + count);
  if (writer.buffer_fill + std::size_t{writer.frame_bytes} <= FILEBUF_SIZE) return true;
  const std::size_t fill = writer.buffer_fill;
  writer.buffer_fill = 0;
  return writer.sink->write(writer.sample_buffer, fill);
}

// The bytes of whole samples, through the buffer.
[[nodiscard]] bool write_samples(WavWriter& writer, const std::uint8_t* bytes, std::size_t size);

// One sample byte.
[[nodiscard]] inline bool write_sample(WavWriter& writer, std::uint8_t value) {
  writer.sample_buffer[writer.buffer_fill] = value;
  return commit_samples(writer, 1);
}

// Samples of more than 16 bits take the extensible format's header, which
// names the bits that are used and the kind of samples (PCM) in a GUID.
inline constexpr std::size_t EXTENSIBLE_HEADER_SIZE = 68;
using ExtensibleHeader = std::array<std::uint8_t, EXTENSIBLE_HEADER_SIZE>;
ExtensibleHeader make_extensible_header(std::uint32_t data_size, std::uint32_t rate,
                                        std::uint32_t bits, std::uint32_t trailing = 0,
                                        std::uint32_t channels = 1);
// The largest data size of such a file (its RIFF size is data size + 60,
// and one pad byte when the data's size is odd).
inline constexpr std::uint32_t MAX_EXTENSIBLE_DATA_SIZE = 0xFFFFFFFFu - 61;

// Writes out the bytes held in the buffer.
[[nodiscard]] bool flush_samples(WavWriter& writer);

// Makes the header the new head of the buffer, in place of whatever it held.
void begin_buffer(WavWriter& writer, const std::uint8_t* header, std::size_t size);
inline void begin_buffer(WavWriter& writer, const WavHeader& header) {
  begin_buffer(writer, header.data(), header.size());
}

// The first call puts the header at the head of the buffer (the placeholder,
// or, for a sink that cannot seek, the final header of a measured score);
// the second writes out the buffered samples and then, if the sink can seek,
// the header over the placeholder at the start of the file.
[[nodiscard]] bool write_wav_header(WavWriter& writer, const std::uint8_t* header,
                                    std::size_t size);
[[nodiscard]] inline bool write_wav_header(WavWriter& writer, const WavHeader& header) {
  return write_wav_header(writer, header.data(), header.size());
}

// What a WAVE file's header and its chunks after the data depend on.
struct WaveShape {
  std::uint32_t rate = 22050;
  std::uint32_t bits = 8;  // 8, 16 or 24
  std::uint32_t channels = 1;  // 1, or 2: left and right interleaved
  // A `smpl` chunk after the data with one endless loop from frame
  // loop_start to frame loop_last, both played.
  bool loop_points = false;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_last = 0;
};

// The header of a file of `data_size` bytes of samples: the plain one up
// to 16 bits, the extensible one above; its RIFF size counts what follows
// the data.
struct WaveHead {
  std::array<std::uint8_t, EXTENSIBLE_HEADER_SIZE> bytes{};
  std::size_t size = 0;
};
WaveHead wave_head(const WaveShape& shape, std::uint32_t data_size);

// What follows the data: a pad byte after data of odd size in an
// extensible file or before the loop's chunk (other files have always
// ended at their last sample), then the loop's chunk.
struct WaveTail {
  std::array<std::uint8_t, 1 + SMPL_CHUNK_SIZE> bytes{};
  std::size_t size = 0;
};
WaveTail wave_tail(const WaveShape& shape, std::uint32_t data_size);

// The bytes of the whole file.
std::uint64_t wave_file_size(const WaveShape& shape, std::uint64_t data_size);

// Puts the tail after the samples in the buffer.
[[nodiscard]] bool write_wave_tail(WavWriter& writer, const WaveTail& tail);

}  // namespace tinkra
