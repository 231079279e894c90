/*
 * Lays out the headers and closing chunks of a WAVE file byte by byte and passes samples to the
 * sink through the writer's buffer. A file is made by a first write_wav_header, the samples, the
 * tail, and a second write_wav_header that flushes and, where the sink can seek, replaces the
 * first header. wave_head, wave_tail and wave_file_size each derive the layout from the same
 * WaveShape, so their rules for the header kind, pad byte and loop chunk must change together, or
 * the RIFF size and the predicted length stop matching the bytes written.
 */
#include "formats/wave.h"

#include <algorithm>
#include <cstring>

namespace tinkra {

namespace {

// Shifts put the low byte first whatever the host's byte order. Bits above the low 16 are dropped,
// which put_u32 relies on for neither half, as it passes each already reduced.
void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

// The array type accepts a four-letter literal with its terminating null; the null is not copied.
void put_id(std::uint8_t* at, const char (&id)[5]) { std::memcpy(at, id, 4); }

// begin_buffer copies a header without checking its size. The extensible header is the larger of
// the two, so this covers both.
static_assert(EXTENSIBLE_HEADER_SIZE < FILEBUF_SIZE, "the header fits the buffer");

}  // namespace

WavHeader make_wav_header(std::uint32_t data_size, std::uint32_t rate,
                          std::uint32_t bits, std::uint32_t trailing,
                          std::uint32_t channels) {
  const std::uint32_t block_align = bits * channels / 8;
  WavHeader h{};
  put_id(&h[0], "RIFF");
  // 36 = "WAVE" + the whole "fmt " chunk (8 + 16) + the "data" chunk's 8.
  put_u32(&h[4], data_size + 36 + (trailing > 0 ? (data_size & 1) + trailing : 0));
  put_id(&h[8], "WAVE");
  put_id(&h[12], "fmt ");
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], channels);
  put_u32(&h[24], rate);
  put_u32(&h[28], block_align * rate);
  put_u16(&h[32], block_align);
  put_u16(&h[34], bits);
  put_id(&h[36], "data");
  put_u32(&h[40], data_size);
  return h;
}

SmplChunk make_smpl_chunk(std::uint32_t rate, std::uint32_t first, std::uint32_t last) {
  // Fields not set below keep the zeros given here, so a field with a non-zero value needs its own
  // line.
  SmplChunk c{};
  put_id(&c[0], "smpl");
  // A chunk's size leaves out its own id and size field, 8 bytes: 68 - 8 = 60.
  put_u32(&c[4], SMPL_CHUNK_SIZE - 8);
  // Maker and product 0; the sample period in nanoseconds; unity note 60
  // (middle C), no pitch fraction, no SMPTE time; one loop, no extra data.
  put_u32(&c[16], rate == 0 ? 0 : 1'000'000'000u / rate);
  put_u32(&c[20], 60);
  put_u32(&c[36], 1);
  // The loop: cue 0, forward (type 0), its frames, no fraction, endless.
  put_u32(&c[52], first);
  put_u32(&c[56], last);
  return c;
}

bool write_samples(WavWriter& writer, const std::uint8_t* bytes, std::size_t size) {
  // Whole buffers' worth go out as they are, in the writes the buffer would
  // have made.
  const std::size_t block = FILEBUF_SIZE / writer.frame_bytes * writer.frame_bytes;
  // The direct path needs an empty buffer, since bytes already held must reach the sink first.
  // With 3-byte samples a block is 8190, so 20000 bytes send 16380 directly and leave 3620 for the
  // loop.
  if (writer.buffer_fill == 0 && size >= block) {
    const std::size_t whole = size / block * block;
    if (!writer.sink->write(bytes, whole)) return false;
    bytes += whole;
    size -= whole;
  }
  while (size > 0) {
    std::size_t room = 0;
    std::uint8_t* to = free_space(writer, room);
    // The room is rounded down to whole samples so none is split between writes. commit_samples
    // empties the buffer once another sample would not fit, so n stays above 0 and the loop ends,
    // given a size in whole samples.
    const std::size_t n = std::min(size, room / writer.frame_bytes * writer.frame_bytes);
    std::memcpy(to, bytes, n);
    if (!commit_samples(writer, n)) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

bool flush_samples(WavWriter& writer) {
  if (writer.buffer_fill == 0) return true;
  std::size_t fill = writer.buffer_fill;
  // Cleared before the write, so after a failure the held bytes are dropped and a later flush does
  // not send them again.
  writer.buffer_fill = 0;
  return writer.sink->write(writer.sample_buffer, fill);
}

void begin_buffer(WavWriter& writer, const std::uint8_t* header, std::size_t size) {
  std::memcpy(writer.sample_buffer, header, size);
  writer.buffer_fill = static_cast<std::uint16_t>(size);
}

bool write_wav_header(WavWriter& writer, const std::uint8_t* header, std::size_t size) {
  if (!writer.placeholder_written) {
    // Nothing reaches the sink in this call; the header leaves with the first buffer written out,
    // or with the closing flush in a short file.
    writer.placeholder_written = true;
    begin_buffer(writer, header, size);
    return true;
  }
  // The flush must come before the rewind, or held samples would land at the start of the file.
  // The header that follows must be as long as the first one, or it would overwrite samples or
  // leave old header bytes behind.
  if (!flush_samples(writer)) return false;
  // A sink that cannot seek got the final header first.
  if (!writer.sink->can_rewind()) return true;
  return writer.sink->rewind() && writer.sink->write(header, size);
}

ExtensibleHeader make_extensible_header(std::uint32_t data_size, std::uint32_t rate,
                                        std::uint32_t bits, std::uint32_t trailing,
                                        std::uint32_t channels) {
  // Bits are rounded up to whole bytes: 24 bits take 3, so a stereo frame takes 6.
  const std::uint32_t container = (bits + 7) / 8;
  const std::uint32_t block_align = container * channels;
  ExtensibleHeader h{};
  put_id(&h[0], "RIFF");
  // 60 = "WAVE" + the "fmt " chunk (8 + 40) + the "data" chunk's 8.
  put_u32(&h[4], data_size + 60 + (data_size & 1) + trailing);
  put_id(&h[8], "WAVE");
  put_id(&h[12], "fmt ");
  put_u32(&h[16], 40);
  put_u16(&h[20], 0xFFFE);  // extensible
  put_u16(&h[22], channels);
  put_u32(&h[24], rate);
  put_u32(&h[28], block_align * rate);
  put_u16(&h[32], block_align);
  put_u16(&h[34], container * 8);  // the container
  put_u16(&h[36], 22);               // the extension's size
  put_u16(&h[38], bits);             // the bits that are used
  // The speakers: front centre, or front left and right.
  put_u32(&h[40], channels == 2 ? 0x3 : 0x4);
  // The PCM sub-format: 00000001-0000-0010-8000-00AA00389B71.
  static constexpr std::uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                            0x00, 0x38, 0x9B, 0x71};
  std::memcpy(&h[44], kPcm, sizeof kPcm);
  put_id(&h[60], "data");
  put_u32(&h[64], data_size);
  return h;
}

WaveHead wave_head(const WaveShape& shape, std::uint32_t data_size) {
  // Counts the chunk alone; the header functions add the pad byte themselves from the data size.
  const std::uint32_t trailing = shape.loop_points ? static_cast<std::uint32_t>(SMPL_CHUNK_SIZE) : 0;
  WaveHead head;
  if (shape.bits <= 16) {
    const WavHeader h =
        make_wav_header(data_size, shape.rate, shape.bits, trailing, shape.channels);
    // The plain header fills only the first 44 of the array's 68 bytes, so a caller must write
    // head.size bytes and not the whole array.
    std::copy(h.begin(), h.end(), head.bytes.begin());
    head.size = h.size();
  } else {
    head.bytes =
        make_extensible_header(data_size, shape.rate, shape.bits, trailing, shape.channels);
    head.size = head.bytes.size();
  }
  return head;
}

WaveTail wave_tail(const WaveShape& shape, std::uint32_t data_size) {
  WaveTail tail;
  // The pad byte moves the chunk to an even offset: 5 data bytes with loop points give a tail of 1
  // + 68 = 69 bytes, exactly the array's size.
  if ((shape.bits > 16 || shape.loop_points) && (data_size & 1) != 0) tail.bytes[tail.size++] = 0;
  if (shape.loop_points) {
    const SmplChunk chunk = make_smpl_chunk(shape.rate, shape.loop_start, shape.loop_last);
    std::copy(chunk.begin(), chunk.end(), tail.bytes.begin() + static_cast<std::ptrdiff_t>(tail.size));
    tail.size += chunk.size();
  }
  return tail;
}

std::uint64_t wave_file_size(const WaveShape& shape, std::uint64_t data_size) {
  // The same condition as in wave_tail, in 64 bits so that sizes beyond a header's 32-bit fields
  // can still be computed. One 24-bit mono sample gives 68 + 3 + 1 = 72.
  const std::uint64_t pad = (shape.bits > 16 || shape.loop_points) ? (data_size & 1) : 0;
  return (shape.bits > 16 ? EXTENSIBLE_HEADER_SIZE : WAV_HEADER_SIZE) + data_size + pad +
         (shape.loop_points ? SMPL_CHUNK_SIZE : 0);
}

bool write_wave_tail(WavWriter& writer, const WaveTail& tail) {
  // Going through write_sample lets the tail cross a buffer boundary; its last bytes may stay in
  // the buffer until the next flush.
  for (std::size_t i = 0; i < tail.size; ++i) {
    if (!write_sample(writer, tail.bytes[i])) return false;
  }
  return true;
}

}  // namespace tinkra
