// The C entries. Each one catches everything the engine can throw, a failed
// allocation included, and turns it into a result code: no exception ever
// leaves the library.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "capi/score_handle.h"
#include "wav/sample_bytes.h"
#include "wav/wav_writer.h"
#include "tinkra.h"

namespace {

template <class Body>
tinkra_result guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return TINKRA_ERROR_NO_MEMORY;
  } catch (...) {
    return TINKRA_ERROR_INTERNAL;
  }
}

// Pulls frames in the file's form through a block on the stack and hands
// each piece to `put` with its first frame's index and its count.
template <class Put>
tinkra_result read_converted(tinkra_score* score, size_t frames, size_t* frames_read,
                             Put&& put) {
  if (score == nullptr || frames_read == nullptr) return TINKRA_ERROR_ARGUMENT;
  *frames_read = 0;
  return guarded([&] {
    std::uint8_t block[4096];
    const std::size_t per_block = sizeof block / (score->bits / 8);
    std::size_t done = 0;
    while (done < frames) {
      std::size_t made = 0;
      const tinkra_result r = tinkra::capi::read_frames(
          *score, block, std::min(frames - done, per_block), made);
      if (r != TINKRA_OK) {
        // The frames of this call are given back, as if it was never made.
        score->position -= done;
        return r;
      }
      if (made == 0) break;
      put(block, done, made);
      done += made;
    }
    *frames_read = done;
    return TINKRA_OK;
  });
}

// One sample of the file's data as a signed 16-bit value: 8-bit samples
// moved up 8 bits, 24-bit ones keep their top 16 bits.
inline std::int16_t int16_at(const std::uint8_t* p, unsigned width, size_t i) {
  const std::int32_t v = tinkra::sample_value(p + width * i, width);
  return static_cast<std::int16_t>(width == 1 ? v * 256 : width == 3 ? v >> 8 : v);
}

// Makes the whole WAVE file from a reading of its own and hands it to
// `put` (which returns false to stop) in pieces.
template <class Put>
tinkra_result make_wave(tinkra_score& score, Put&& put) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  std::unique_ptr<tinkra::OpenScore> reading;
  tinkra_result r = tinkra::capi::open_reading(score, reading);
  if (r != TINKRA_OK) return r;
  const std::uint32_t width = score.bits / 8;
  const auto size = static_cast<std::uint32_t>(score.frame_count * width);
  const bool loop_points = score.options.loop_points;
  const std::uint32_t trailing =
      loop_points ? static_cast<std::uint32_t>(tinkra::SMPL_CHUNK_SIZE) : 0;
  if (score.bits > 16) {
    const tinkra::ExtensibleHeader header = tinkra::make_extensible_header(
        size, score.options.sample_rate, score.bits, trailing);
    if (!put(header.data(), header.size())) return TINKRA_ERROR_WRITE;
  } else {
    const tinkra::WavHeader header =
        tinkra::make_wav_header(size, score.options.sample_rate, score.bits, trailing);
    if (!put(header.data(), header.size())) return TINKRA_ERROR_WRITE;
  }
  // Pieces of a size that a callback writing to a file or a socket takes
  // in one go.
  std::vector<std::uint8_t> piece(std::size_t{1} << 16);
  for (std::uint64_t left = score.frame_count; left > 0;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size() / width));
    if (reading->read(piece.data(), want) != want) {
      return reading->status() == tinkra::ScoreStatus::out_of_memory ? TINKRA_ERROR_NO_MEMORY
                                                                     : TINKRA_ERROR_INTERNAL;
    }
    if (!put(piece.data(), want * width)) return TINKRA_ERROR_WRITE;
    left -= want;
  }
  // The pad byte after odd-sized data, in an extensible file and before a
  // loop's chunk; then the loop's first and last frame.
  const std::uint8_t pad = 0;
  if ((score.bits > 16 || loop_points) && (size & 1) != 0 && !put(&pad, 1)) {
    return TINKRA_ERROR_WRITE;
  }
  if (loop_points) {
    const tinkra::SmplChunk chunk = tinkra::make_smpl_chunk(
        score.options.sample_rate, score.loop_start,
        static_cast<std::uint32_t>(score.frame_count == 0 ? 0 : score.frame_count - 1));
    if (!put(chunk.data(), chunk.size())) return TINKRA_ERROR_WRITE;
  }
  return TINKRA_OK;
}

}  // namespace

extern "C" {

const char* tinkra_result_text(tinkra_result result) {
  switch (result) {
    case TINKRA_OK:
      return "success";
    case TINKRA_ERROR_ARGUMENT:
      return "an argument is wrong: a null pointer where one is needed, or a frame past the end";
    case TINKRA_ERROR_OPTIONS_SIZE:
      return "the options' struct_size is too small, or they set a field that this"
             " version of the library does not have (use tinkra_options_init)";
    case TINKRA_ERROR_RATE:
      return "the sample rate is not 1 to 65535 Hz";
    case TINKRA_ERROR_BITS:
      return "the bits are not 8, 16 or 24 (16 and 24 for the band-limited rendering only)";
    case TINKRA_ERROR_MUTE:
      return "a muted voice is not one of the voices 1 to 6";
    case TINKRA_ERROR_FLAG:
      return "a yes/no option is neither 0 nor 1";
    case TINKRA_ERROR_SCORE:
      return "the score has an error (see its messages)";
    case TINKRA_ERROR_NO_SOUND:
      return "the score has no sound (it was opened to check, or has an error)";
    case TINKRA_ERROR_TOO_LARGE:
      return "the WAVE file would be larger than 4 GiB";
    case TINKRA_ERROR_WRITE:
      return "the write callback failed";
    case TINKRA_ERROR_NO_MEMORY:
      return "out of memory";
    case TINKRA_ERROR_INTERNAL:
      return "an internal error of the library";
    case TINKRA_ERROR_GAIN:
      return "the gain is not -6000 to 2400 hundredths of a dB or the normalized peak"
             " not -6000 to 0, or either is given without the band-limited rendering";
    case TINKRA_ERROR_LOOP:
      return "a loop option is out of its range, or the score has no such line,"
             " or the line holds no note or rest";
    case TINKRA_ERROR_THREADS:
      return "threads is not 0 to 8";
    case TINKRA_ERROR_PHASE:
      return "step_phase is not 0 (by the rate), 1 (linear) or 2 (minimum), or is given"
             " without the band-limited rendering";
  }
  return "an unknown result code";
}

const char* tinkra_version(void) { return TINKRA_VERSION_STRING; }

int tinkra_version_number(void) { return TINKRA_VERSION_NUMBER; }

void tinkra_options_init_size(tinkra_options* options, size_t size) {
  if (options == nullptr || size < sizeof(size_t)) return;
  tinkra_options defaults{};
  defaults.struct_size = size;
  defaults.sample_rate = 22050;
  defaults.normalize_centibels = -100;
  std::memset(options, 0, size);
  std::memcpy(options, &defaults, std::min(size, sizeof defaults));
}

tinkra_result tinkra_open(const void* data, size_t size, const tinkra_options* options,
                          tinkra_score** out) {
  if (out == nullptr) return TINKRA_ERROR_ARGUMENT;
  *out = nullptr;
  if (data == nullptr && size > 0) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    auto score = std::make_unique<tinkra_score>();
    tinkra_result r = tinkra::capi::read_options(options, score->options, score->score_name);
    if (r != TINKRA_OK) return r;
    r = tinkra::capi::open_score(*score, data == nullptr ? "" : data, size);
    if (r == TINKRA_OK || r == TINKRA_ERROR_SCORE) *out = score.release();
    return r;
  });
}

void tinkra_close(tinkra_score* score) { delete score; }

uint32_t tinkra_sample_rate(const tinkra_score* score) {
  return score == nullptr ? 0 : score->options.sample_rate;
}

uint32_t tinkra_bits(const tinkra_score* score) {
  return score == nullptr ? 0 : score->bits;
}

uint64_t tinkra_frame_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->frame_count;
}

tinkra_result tinkra_read_samples(tinkra_score* score, void* buffer, size_t frames,
                                  size_t* frames_read) {
  if (buffer == nullptr && frames > 0) return TINKRA_ERROR_ARGUMENT;
  auto* out = static_cast<std::uint8_t*>(buffer);
  return read_converted(score, frames, frames_read,
                        [&](const std::uint8_t* p, size_t at, size_t n) {
                          const std::size_t width = score->bits / 8;
                          std::memcpy(out + at * width, p, n * width);
                        });
}

tinkra_result tinkra_read_int16(tinkra_score* score, int16_t* buffer, size_t frames,
                                size_t* frames_read) {
  if (buffer == nullptr && frames > 0) return TINKRA_ERROR_ARGUMENT;
  return read_converted(score, frames, frames_read,
                        [&](const std::uint8_t* p, size_t at, size_t n) {
                          const unsigned width = score->bits / 8;
                          for (size_t i = 0; i < n; ++i) buffer[at + i] = int16_at(p, width, i);
                        });
}

tinkra_result tinkra_read_float(tinkra_score* score, float* buffer, size_t frames,
                                size_t* frames_read) {
  if (buffer == nullptr && frames > 0) return TINKRA_ERROR_ARGUMENT;
  return read_converted(score, frames, frames_read,
                        [&](const std::uint8_t* p, size_t at, size_t n) {
                          // Every bit of the sample: a float's 24-bit
                          // significand holds it whole.
                          const unsigned width = score->bits / 8;
                          const auto scale =
                              static_cast<float>(tinkra::sample_full_scale(width));
                          for (size_t i = 0; i < n; ++i) {
                            buffer[at + i] =
                                static_cast<float>(tinkra::sample_value(p + width * i, width)) /
                                scale;
                          }
                        });
}

tinkra_result tinkra_rewind(tinkra_score* score) {
  if (score == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  // The reading starts again at the next read.
  score->position = 0;
  return TINKRA_OK;
}

tinkra_result tinkra_seek(tinkra_score* score, uint64_t frame) {
  if (score == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  if (frame > score->frame_count) return TINKRA_ERROR_ARGUMENT;
  // The next read catches the reading up to here, or starts it again.
  score->position = frame;
  return TINKRA_OK;
}

tinkra_result tinkra_write_wave(tinkra_score* score, tinkra_write_fn write, void* user) {
  if (score == nullptr || write == nullptr) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    return make_wave(*score, [&](const void* data, std::size_t size) {
      return write(user, data, size) == 0;
    });
  });
}

tinkra_result tinkra_render_wave(tinkra_score* score, void** data, size_t* size) {
  if (score == nullptr || data == nullptr || size == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  const std::uint64_t data_size = score->frame_count * (score->bits / 8);
  // An extensible header is longer; a pad byte follows odd data in an
  // extensible file and before a loop's chunk.
  const bool loop_points = score->options.loop_points;
  const std::uint64_t pad = (score->bits > 16 || loop_points) ? (data_size & 1) : 0;
  const std::uint64_t total =
      (score->bits > 16 ? tinkra::EXTENSIBLE_HEADER_SIZE : tinkra::WAV_HEADER_SIZE) +
      data_size + pad + (loop_points ? tinkra::SMPL_CHUNK_SIZE : 0);
  if (total > SIZE_MAX) return TINKRA_ERROR_NO_MEMORY;
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
  if (bytes == nullptr) return TINKRA_ERROR_NO_MEMORY;
  std::size_t filled = 0;
  const tinkra_result r = guarded([&] {
    return make_wave(*score, [&](const void* piece, std::size_t n) {
      std::memcpy(bytes + filled, piece, n);
      filled += n;
      return true;
    });
  });
  if (r != TINKRA_OK) {
    std::free(bytes);
    return r;
  }
  *data = bytes;
  *size = filled;
  return TINKRA_OK;
}

void tinkra_free(void* data) { std::free(data); }

size_t tinkra_message_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->messages.size();
}

const tinkra_message* tinkra_message_at(const tinkra_score* score, size_t index) {
  if (score == nullptr || index >= score->messages.size()) return nullptr;
  return &score->messages[index];
}

size_t tinkra_note_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->notes.size();
}

const tinkra_note* tinkra_note_at(const tinkra_score* score, size_t index) {
  if (score == nullptr || index >= score->notes.size()) return nullptr;
  return &score->notes[index];
}

}  // extern "C"
