#pragma once
// The WAVE file: a 44-byte RIFF/WAVE header (PCM, mono) and the sample bytes,
// all written through one 8192-byte buffer. Every operation reports a failed
// write as its result; what to do about it is the caller's.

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
WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate,
                          std::uint32_t bits = 8, std::uint32_t trailing = 0);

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
                                        std::uint32_t bits, std::uint32_t trailing = 0);
// The largest data size of such a file (its RIFF size is data size + 60,
// and one pad byte when the data's size is odd).
inline constexpr std::uint32_t MAX_EXTENSIBLE_DATA_SIZE = 0xFFFFFFFFu - 61;

// write_wav_header with the header for `bits`: the plain one up to 16 bits,
// the extensible one above.
[[nodiscard]] bool write_header_for(WavWriter& writer, std::uint32_t data_size,
                                    std::uint32_t rate, std::uint32_t bits,
                                    std::uint32_t trailing = 0);
// After the samples of an extensible file whose data size is odd: the pad
// byte that keeps the chunks at even offsets. Nothing for other files, which
// have always ended at their last sample.
[[nodiscard]] bool write_pad_byte(WavWriter& writer, std::uint32_t data_size,
                                  std::uint32_t bits);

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

}  // namespace tinkra
