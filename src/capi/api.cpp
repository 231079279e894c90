// The C entries. Each one catches everything the engine can throw, a failed
// allocation included, and turns it into a result code: no exception ever
// leaves the library.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "capi/score_handle.h"
#include "tinkra.h"

namespace {

using tinkra::capi::WAVE_HEADER_SIZE;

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

// The next frames of the sound, in the file's form, handed to `put` with
// their count; returns the count.
template <class Put>
tinkra_result read_frames(tinkra_score* score, size_t frames, size_t* frames_read,
                          Put&& put) {
  if (score == nullptr || frames_read == nullptr) return TINKRA_ERROR_ARGUMENT;
  *frames_read = 0;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  const std::uint64_t left = score->frame_count - score->position;
  const size_t n = static_cast<size_t>(std::min<std::uint64_t>(frames, left));
  if (n > 0) {
    const std::size_t width = score->bits / 8;
    put(score->wave.data() + WAVE_HEADER_SIZE + score->position * width, n);
  }
  score->position += n;
  *frames_read = n;
  return TINKRA_OK;
}

// One sample of the file's data as a signed 16-bit value.
inline std::int16_t sample_at(const std::uint8_t* p, std::uint32_t bits, size_t i) {
  if (bits == 8) return static_cast<std::int16_t>((p[i] - 128) * 256);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
}

}  // namespace

extern "C" {

const char* tinkra_result_text(tinkra_result result) {
  switch (result) {
    case TINKRA_OK:
      return "success";
    case TINKRA_ERROR_ARGUMENT:
      return "a required pointer is null";
    case TINKRA_ERROR_OPTIONS_SIZE:
      return "the options' struct_size is not that of this library's tinkra_options"
             " (use tinkra_options_init)";
    case TINKRA_ERROR_RATE:
      return "the sample rate is not 1 to 65535 Hz";
    case TINKRA_ERROR_BITS:
      return "the bits are not 8 or 16 (16 for the band-limited rendering only)";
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
  }
  return "an unknown result code";
}

const char* tinkra_version(void) { return TINKRA_VERSION_STRING; }

int tinkra_version_number(void) { return TINKRA_VERSION_NUMBER; }

void tinkra_options_init(tinkra_options* options) {
  if (options == nullptr) return;
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->sample_rate = 22050;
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
  return guarded([&] {
    return read_frames(score, frames, frames_read, [&](const std::uint8_t* p, size_t n) {
      std::memcpy(buffer, p, n * (score->bits / 8));
    });
  });
}

tinkra_result tinkra_read_int16(tinkra_score* score, int16_t* buffer, size_t frames,
                                size_t* frames_read) {
  if (buffer == nullptr && frames > 0) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    return read_frames(score, frames, frames_read, [&](const std::uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; ++i) buffer[i] = sample_at(p, score->bits, i);
    });
  });
}

tinkra_result tinkra_read_float(tinkra_score* score, float* buffer, size_t frames,
                                size_t* frames_read) {
  if (buffer == nullptr && frames > 0) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    return read_frames(score, frames, frames_read, [&](const std::uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        buffer[i] = static_cast<float>(sample_at(p, score->bits, i)) / 32768.0f;
      }
    });
  });
}

tinkra_result tinkra_rewind(tinkra_score* score) {
  if (score == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  score->position = 0;
  return TINKRA_OK;
}

tinkra_result tinkra_write_wave(tinkra_score* score, tinkra_write_fn write, void* user) {
  if (score == nullptr || write == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  return guarded([&] {
    // Pieces of a size that a callback writing to a file or a socket takes
    // in one go.
    constexpr std::size_t PIECE = std::size_t{1} << 16;
    const std::vector<std::uint8_t>& bytes = score->wave;
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
      const std::size_t n = std::min(PIECE, bytes.size() - at);
      if (write(user, bytes.data() + at, n) != 0) return TINKRA_ERROR_WRITE;
    }
    return TINKRA_OK;
  });
}

tinkra_result tinkra_render_wave(tinkra_score* score, void** data, size_t* size) {
  if (score == nullptr || data == nullptr || size == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  void* copy = std::malloc(score->wave.size());
  if (copy == nullptr) return TINKRA_ERROR_NO_MEMORY;
  std::memcpy(copy, score->wave.data(), score->wave.size());
  *data = copy;
  *size = score->wave.size();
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

}  // extern "C"
