/*
 * Builds the 44-byte header of a mono 8-bit PCM WAVE file and moves buffered bytes to the sink.
 * write_wav_header works in two calls: the first stages a header at the head of the buffer, the
 * second, after the samples, flushes, rewinds and overwrites it. A failed write or rewind ends in
 * fatal_exit.
 */
#include "wav/wav_writer.h"

#include <cstring>

#include "cli/fatal.h"

namespace tinkra {

namespace {

void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first, so the bytes are little-endian on every host: 0x12345678 is stored as 78 56 34
// 12.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

void put_id(std::uint8_t* at, const char (&id)[5]) { std::memcpy(at, id, 4); }

}  // namespace

// data_size must not exceed MAX_DATA_SIZE, or the RIFF size wraps past 32 bits.
WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate) {
  constexpr std::uint32_t kChannels = 1;
  constexpr std::uint32_t kBitsPerSample = 8;
  constexpr std::uint32_t kBlockAlign = kBitsPerSample * kChannels / 8;
  WavHeader h{};
  put_id(&h[0], "RIFF");
  // 36 = "WAVE" + the whole "fmt " chunk (8 + 16) + the "data" chunk's 8.
  put_u32(&h[4], data_size + 36);
  put_id(&h[8], "WAVE");
  put_id(&h[12], "fmt ");
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], kChannels);
  put_u32(&h[24], rate);
  put_u32(&h[28], kBlockAlign * rate);
  put_u16(&h[32], kBlockAlign);
  put_u16(&h[34], kBitsPerSample);
  put_id(&h[36], "data");
  put_u32(&h[40], data_size);
  return h;
}

void write_block(WavWriter& writer, const void* data, std::size_t size) {
  if (!writer.sink->write(data, size)) {
    fatal_exit(*writer.console, "\nfile write error.");
  }
}

void flush_samples(WavWriter& writer) {
  if (writer.buffer_fill != 0) {
    write_block(writer, writer.sample_buffer, writer.buffer_fill);
    writer.buffer_fill = 0;
  }
}

void begin_buffer(WavWriter& writer, const std::uint8_t* block,
                  std::uint16_t size) {
  if (size > FILEBUF_SIZE) {
    fatal_exit(*writer.console, "\nFILEBUF_SIZE is too short\n");
  }
  // A block as large as the buffer bypasses it, so buffer_fill stays below FILEBUF_SIZE and the
  // next sample has room.
  if (size == FILEBUF_SIZE) {
    write_block(writer, block, size);
    writer.buffer_fill = 0;
  } else {
    std::memcpy(writer.sample_buffer, block, size);
    writer.buffer_fill = size;
  }
}

void write_wav_header(WavWriter& writer, std::uint32_t data_size,
                      std::uint32_t rate) {
  WavHeader header = make_wav_header(data_size, rate);
  if (!writer.placeholder_written) {
    writer.placeholder_written = true;
    begin_buffer(writer, header.data(), WAV_HEADER_SIZE);
    return;
  }
  // This must precede the rewind, or the waiting bytes would land at the file's start. After a
  // short run they still include the first header: 100 samples leave 144 bytes here.
  flush_samples(writer);
  if (!writer.sink->rewind()) {
    fatal_exit(*writer.console, "\nfile write error.");
  }
  write_block(writer, header.data(), header.size());
}

}  // namespace tinkra
