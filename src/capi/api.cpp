// The C entries. Each one catches everything the engine can throw, a failed
// allocation included, and turns it into a result code: no exception ever
// leaves the library.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "capi/outputs.h"
#include "capi/score_handle.h"
#include "engine/convert.h"
#include "engine/frame_edge.h"
#include "engine/option_table.h"
#include "formats/output_formats.h"
#include "tinkra.h"

namespace {

// Runs the body and returns its result. The bad_alloc handler has to stand before the catch-all,
// which would otherwise turn a failed allocation into an internal error. Being noexcept, an
// exception that still got out would end the process instead of unwinding into a C caller.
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

// The edge's form of each sample type.
tinkra::SampleForm form_of(tinkra_sample_type type) {
  switch (type) {
    case TINKRA_SAMPLES_INT16:
      return tinkra::SampleForm::int16;
    case TINKRA_SAMPLES_FLOAT:
      return tinkra::SampleForm::float32;
    // Only TINKRA_SAMPLES_FILE gets here, since read_as refuses unknown types through known_type
    // before it asks for the form.
    default:
      break;
  }
  return tinkra::SampleForm::file;
}

// A C caller, or the Python binding with its cast from int, can pass any number as the enum, so
// the value is compared with each known type.
bool known_type(tinkra_sample_type type) {
  return type == TINKRA_SAMPLES_FILE || type == TINKRA_SAMPLES_INT16 ||
         type == TINKRA_SAMPLES_FLOAT;
}

// Pulls frames as `type` into `buffers` (the mix's alone when `each` is
// false: the stems' frames then go to a scratch block and are dropped).
tinkra_result read_as(tinkra_score* score, tinkra_sample_type type, void* const* buffers,
                      bool each, size_t frames, size_t* frames_read) {
  // The arguments are checked before the sound, so a wrong pointer or type is reported even for a
  // score that has no sound. From the next line on, a failed call leaves the count at 0.
  if (score == nullptr || frames_read == nullptr) return TINKRA_ERROR_ARGUMENT;
  *frames_read = 0;
  if (!known_type(type)) return TINKRA_ERROR_FORMAT;
  // Reading 0 frames touches no buffer, so null buffers are accepted then.
  if (frames > 0) {
    if (buffers == nullptr) return TINKRA_ERROR_ARGUMENT;
    // With `each` the caller owes one pointer per buffer, the mix first and the stems after it.
    // Without it only buffers[0] exists and nothing beyond it may be looked at.
    const std::size_t given = each ? tinkra::capi::buffer_count(*score) : 1;
    for (std::size_t i = 0; i < given; ++i) {
      if (buffers[i] == nullptr) return TINKRA_ERROR_ARGUMENT;
    }
  }
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  return guarded([&] {
    const tinkra::SampleForm form = form_of(type);
    const unsigned size = tinkra::form_bytes(form, score->bits);
    const std::size_t count = tinkra::capi::buffer_count(*score);
    const tinkra::capi::ScratchBlocks blocks = tinkra::capi::scratch_blocks(*score);
    std::size_t done = 0;
    while (done < frames) {
      // Each round starts from the scratch pointers again. The entries that the loop below doesn't
      // replace keep pointing at scratch memory, so read_frames has a place to write for every
      // buffer.
      tinkra::capi::ScratchBlocks outs = blocks;
      for (std::size_t i = 0; i < (each ? count : 1); ++i) {
        // The mix holds a sample per channel in each frame, a stem just one. With samples of 2
        // bytes, 2 channels and 100 frames done, the mix goes on at byte 400 and a stem at byte
        // 200.
        outs[i] = static_cast<std::uint8_t*>(buffers[i]) +
                  done * size * (i == 0 ? tinkra::capi::channels(*score) : 1);
      }
      std::size_t made = 0;
      // No round asks for more than SCRATCH_FRAMES, as that is all a scratch block is asked to
      // take, however many frames the caller wants.
      const tinkra_result r = tinkra::capi::read_frames(
          *score, outs.data(), std::min(frames - done, tinkra::capi::SCRATCH_FRAMES), form,
          made);
      if (r != TINKRA_OK) {
        // The frames of this call are given back, as if it was never made.
        score->position -= done;
        return r;
      }
      // Nothing more to read is no error: the call succeeds with fewer frames than were asked for,
      // possibly 0.
      if (made == 0) break;
      done += made;
    }
    *frames_read = done;
    return TINKRA_OK;
  });
}

// The memory of tinkra_render: grown as the pieces come.
struct Grown {
  // Comes from malloc or realloc, so that the caller can release it with tinkra_free. The struct
  // has no destructor: tinkra_render frees the block or hands it over.
  std::uint8_t* bytes = nullptr;
  // Never more than `room`, which keeps the subtraction in append from wrapping around.
  std::size_t size = 0;
  std::size_t room = 0;
  // Tells a failed allocation from other failures, as append itself can only answer false.
  bool out_of_memory = false;

  // Doubles the room until the piece fits, starting at 4096 or more. A first piece of 5000 bytes
  // takes 8192; another 4000 don't fit into the 3192 left, so the room becomes 16384.
  bool append(const void* data, std::size_t n) {
    if (n > room - size) {
      std::size_t wanted = std::max<std::size_t>(room, 4096);
      while (wanted - size < n) {
        // Stops before the doubling could overflow, which would make `wanted` small and the loop
        // wrong.
        if (wanted > SIZE_MAX / 2) {
          out_of_memory = true;
          return false;
        }
        wanted *= 2;
      }
      // With no block yet, realloc acts as malloc. When it fails the old block is still there, so
      // `bytes` is replaced only after the check and tinkra_render can free it.
      void* grown = std::realloc(bytes, wanted);
      if (grown == nullptr) {
        out_of_memory = true;
        return false;
      }
      bytes = static_cast<std::uint8_t*>(grown);
      room = wanted;
    }
    std::memcpy(bytes + size, data, n);
    size += n;
    return true;
  }
};

// The C library's formats are the table's rows that need no libsndfile,
// each valued by its place in the table.
static_assert(tinkra::format_of_c_value(TINKRA_FORMAT_WAVE)->id == tinkra::FormatId::wav);
static_assert(tinkra::format_of_c_value(TINKRA_FORMAT_MIDI)->id == tinkra::FormatId::midi);
static_assert(tinkra::format_of_c_value(TINKRA_FORMAT_EVENTS)->id == tinkra::FormatId::events);

// Has to be asked before write_format, which uses the row it finds without a check for null.
bool known_format(tinkra_format format) {
  return tinkra::format_of_c_value(static_cast<int>(format)) != nullptr;
}

// Writes the file of `format` to `put`, as its row makes it.
tinkra_result write_format(tinkra_score& score, tinkra_format format,
                           const tinkra::capi::Put& put) {
  const tinkra::OutputFormat& row = *tinkra::format_of_c_value(static_cast<int>(format));
  if (tinkra::written_by_reading(row)) {
    // One Put and `false` write the mix alone; tinkra_write_stems passes a Put for every buffer
    // and `true`.
    return tinkra::capi::write_waves(score, std::span(&put, 1), false);
  }
  tinkra::capi::PutSink sink(put);
  // The rows not written by reading split here: those that take frames, and all others, which are
  // written from the notes.
  if (row.takes == tinkra::Takes::frames) return tinkra::capi::write_frames(score, row, sink);
  return tinkra::capi::write_note_file(score, row, sink);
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
    {
      // Static, so that the pointer returned stays good after the call. It is built once, at the
      // first request, with the range taken from the option table so that the text follows it.
      static const std::string text =
          "the sample rate is not " + tinkra::range_text(*tinkra::find_option("rate")) + " Hz";
      return text.c_str();
    }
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
      return "the WAVE file, or a track of the MIDI file, would be larger than 4 GiB";
    case TINKRA_ERROR_WRITE:
      return "the write callback failed";
    case TINKRA_ERROR_NO_MEMORY:
      return "out of memory";
    case TINKRA_ERROR_INTERNAL:
      return "an internal error of the library";
    case TINKRA_ERROR_GAIN:
    {
      // Static for the same reason as the rate's text, with the limits taken from the engine's
      // constants.
      static const std::string text =
          "the gain is not " + std::to_string(tinkra::GAIN_LOWEST) + " to " +
          std::to_string(tinkra::GAIN_HIGHEST) + " hundredths of a dB or the normalized peak not " +
          std::to_string(tinkra::NORMALIZE_LOWEST) +
          " to 0, or either is given without the band-limited rendering";
      return text.c_str();
    }
    case TINKRA_ERROR_LOOP:
      return "a loop option is out of its range, or the score has no such line,"
             " or the line holds no note or rest";
    case TINKRA_ERROR_THREADS:
    {
      static const std::string text =
          "threads is not " + tinkra::range_text(*tinkra::find_option("threads"));
      return text.c_str();
    }
    case TINKRA_ERROR_PHASE:
      return "step_phase is not 0 (by the rate), 1 (linear) or 2 (minimum), or is given"
             " without the band-limited rendering";
    case TINKRA_ERROR_RENDERING:
      return "the rendering is not one of the TINKRA_RENDERING_ values";
    case TINKRA_ERROR_FORMAT:
      return "the format is not one of the TINKRA_FORMAT_ or TINKRA_SAMPLES_ values";
    case TINKRA_ERROR_VOICE:
      return "a stem is asked of a voice that is not one of the voices 1 to 6";
    case TINKRA_ERROR_FILE:
      return "the score file could not be opened or read";
    case TINKRA_ERROR_OPTION:
      return "an option is out of its range or does not go with another"
             " (tinkra_check_options says which)";
  }
  // Reached for a number that is none of the cases, which the binding's result_text can pass since
  // it casts any int. The answer is thus never null.
  return "an unknown result code";
}

const char* tinkra_version(void) { return TINKRA_VERSION_STRING; }

int tinkra_version_number(void) { return TINKRA_VERSION_NUMBER; }

// `size` is the size of the struct as the caller was compiled with it, which may differ from the
// library's own. It is kept in struct_size. A size too small to hold even that field leaves the
// memory untouched.
void tinkra_options_init_size(tinkra_options* options, size_t size) {
  if (options == nullptr || size < sizeof(size_t)) return;
  tinkra_options defaults{};
  defaults.struct_size = size;
  defaults.sample_rate = 22050;
  defaults.normalize_centibels = -100;
  // All of the caller's struct is cleared first, then only the part both sides know is copied. If
  // the caller's is 16 bytes longer, those last 16 stay zero; if it is shorter, nothing is written
  // past its end.
  std::memset(options, 0, size);
  std::memcpy(options, &defaults, std::min(size, sizeof defaults));
}

tinkra_result tinkra_check_options(const tinkra_options* options, char* text, size_t size) {
  // A null text with size 0 is allowed: the caller then gets the result code alone.
  if (text == nullptr && size > 0) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    // The converted options and the name are only needed for the reading and are dropped
    // afterwards; no score is made.
    tinkra::ConvertOptions converted;
    std::string name;
    std::string problem;
    const tinkra_result r = tinkra::capi::read_options(options, converted, name, &problem, false);
    if (size > 0) {
      // Leaves a byte for the terminator: a size of 10 takes at most 9 bytes of the text, and a
      // longer text is cut.
      const std::size_t n = std::min(problem.size(), size - 1);
      std::memcpy(text, problem.data(), n);
      text[n] = '\0';
    }
    return r;
  });
}

tinkra_result tinkra_open(const void* data, size_t size, const tinkra_options* options,
                          tinkra_score** out) {
  if (out == nullptr) return TINKRA_ERROR_ARGUMENT;
  *out = nullptr;
  if (data == nullptr && size > 0) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    // Owned by the unique_ptr until it is released below, so an early return or an exception frees
    // the half-made score.
    auto score = std::make_unique<tinkra_score>();
    // The options are read into the score itself, so this has to come before open_score, which
    // gets nothing but the score and the text.
    tinkra_result r = tinkra::capi::read_options(options, score->options, score->score_name);
    if (r != TINKRA_OK) return r;
    // An empty score may come as a null pointer with size 0; open_score then gets a valid pointer
    // in its place.
    r = tinkra::capi::open_score(*score, data == nullptr ? "" : data, size);
    // A score with errors still yields a handle, so that its messages can be read. After any other
    // failure `*out` stays null and there is nothing to close.
    if (r == TINKRA_OK || r == TINKRA_ERROR_SCORE) *out = score.release();
    return r;
  });
}

// Deleting null does nothing. The binding's Handle counts on this, as its destructor calls here
// again with null after close(). Pointers got from the message and note calls end with the score.
void tinkra_close(tinkra_score* score) { delete score; }

// This and the getters below answer 0 for a null handle, which is what a closed Handle in Python
// passes.
uint32_t tinkra_sample_rate(const tinkra_score* score) {
  return score == nullptr ? 0 : score->options.sample_rate;
}

uint32_t tinkra_channels(const tinkra_score* score) {
  return score == nullptr ? 0 : tinkra::capi::channels(*score);
}

uint32_t tinkra_bits(const tinkra_score* score) {
  return score == nullptr ? 0 : score->bits;
}

uint64_t tinkra_frame_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->frame_count;
}

// The three single-buffer reads wrap their pointer in an array of one and pass `false`, so read_as
// checks and fills just the mix.
tinkra_result tinkra_read_samples(tinkra_score* score, void* buffer, size_t frames,
                                  size_t* frames_read) {
  void* const buffers[] = {buffer};
  return read_as(score, TINKRA_SAMPLES_FILE, buffers, false, frames, frames_read);
}

tinkra_result tinkra_read_int16(tinkra_score* score, int16_t* buffer, size_t frames,
                                size_t* frames_read) {
  void* const buffers[] = {buffer};
  return read_as(score, TINKRA_SAMPLES_INT16, buffers, false, frames, frames_read);
}

tinkra_result tinkra_read_float(tinkra_score* score, float* buffer, size_t frames,
                                size_t* frames_read) {
  void* const buffers[] = {buffer};
  return read_as(score, TINKRA_SAMPLES_FLOAT, buffers, false, frames, frames_read);
}

// `buffers` must hold a pointer for the mix and one for each stem, tinkra_stem_count plus 1 in
// all.
tinkra_result tinkra_read_each(tinkra_score* score, tinkra_sample_type type,
                               void* const* buffers, size_t frames, size_t* frames_read) {
  return read_as(score, type, buffers, true, frames, frames_read);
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
  // The end itself is a valid place: with 1000 frames, 0 to 1000 are accepted and 1001 is refused.
  if (frame > score->frame_count) return TINKRA_ERROR_ARGUMENT;
  // The next read catches the reading up to here, or starts it again.
  score->position = frame;
  return TINKRA_OK;
}

tinkra_result tinkra_write(tinkra_score* score, tinkra_format format, tinkra_write_fn write,
                           void* user) {
  if (score == nullptr || write == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!known_format(format)) return TINKRA_ERROR_FORMAT;
  return guarded([&] {
    return write_format(*score, format, [&](const void* data, std::size_t size) {
      // The C callback says 0 for success, while a Put answers true.
      return write(user, data, size) == 0;
    });
  });
}

size_t tinkra_format_count(void) { return tinkra::capi::format_list().size(); }

const tinkra_format_info* tinkra_format_at(size_t index) {
  const auto list = tinkra::capi::format_list();
  // The address of an element outlives `list` here, so format_list must give a view of storage
  // that stays.
  return index < list.size() ? &list[index] : nullptr;
}

tinkra_result tinkra_format_named(const char* name, tinkra_format* format) {
  if (name == nullptr || format == nullptr) return TINKRA_ERROR_ARGUMENT;
  for (const tinkra_format_info& info : tinkra::capi::format_list()) {
    // The match is exact, case included. When no name fits, `*format` is left as it was.
    if (std::strcmp(info.name, name) == 0) {
      *format = info.format;
      return TINKRA_OK;
    }
  }
  return TINKRA_ERROR_FORMAT;
}

tinkra_result tinkra_write_wave(tinkra_score* score, tinkra_write_fn write, void* user) {
  return tinkra_write(score, TINKRA_FORMAT_WAVE, write, user);
}

// Collects the written pieces in memory. On success the block belongs to the caller, who frees it
// with tinkra_free; on failure `*data` and `*size` are not touched.
tinkra_result tinkra_render(tinkra_score* score, tinkra_format format, void** data,
                            size_t* size) {
  if (score == nullptr || data == nullptr || size == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!known_format(format)) return TINKRA_ERROR_FORMAT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  Grown grown;
  if (format == TINKRA_FORMAT_WAVE) {
    // The WAVE file's size is known: one allocation.
    const std::uint64_t total = tinkra::capi::wave_size(*score);
    // Can only be true where size_t is narrower than 64 bits; without it the cast below would cut
    // the size.
    if (total > SIZE_MAX) return TINKRA_ERROR_NO_MEMORY;
    grown.room = static_cast<std::size_t>(total);
    // malloc(0) may return null, which would look like a failure, so at least one byte is asked
    // for.
    grown.bytes = static_cast<std::uint8_t*>(std::malloc(grown.room == 0 ? 1 : grown.room));
    if (grown.bytes == nullptr) return TINKRA_ERROR_NO_MEMORY;
  }
  const tinkra_result r = guarded([&] {
    return write_format(*score, format, [&](const void* piece, std::size_t n) {
      return grown.append(piece, n);
    });
  });
  if (r != TINKRA_OK) {
    std::free(grown.bytes);
    // A false from append reaches the writer as a plain failed write, so the flag brings back the
    // real cause.
    return grown.out_of_memory ? TINKRA_ERROR_NO_MEMORY : r;
  }
  *data = grown.bytes;
  *size = grown.size;
  return TINKRA_OK;
}

tinkra_result tinkra_render_wave(tinkra_score* score, void** data, size_t* size) {
  return tinkra_render(score, TINKRA_FORMAT_WAVE, data, size);
}

uint32_t tinkra_sounding_voices(const tinkra_score* score) {
  // The condition is the whole `||`: no handle or no sound gives 0.
  return score == nullptr || !score->has_sound ? 0 : score->sounding;
}

tinkra_result tinkra_set_stems(tinkra_score* score, uint32_t voices) {
  if (score == nullptr) return TINKRA_ERROR_ARGUMENT;
  // Six voices, six low bits: 0x3F passes and 0x40 is refused. The test must precede the cast to 8
  // bits, which would turn 0x100 into 0.
  if ((voices & ~std::uint32_t{0x3F}) != 0) return TINKRA_ERROR_VOICE;
  return guarded(
      [&] { return tinkra::capi::choose_stems(*score, static_cast<std::uint8_t>(voices)); });
}

size_t tinkra_stem_count(const tinkra_score* score) {
  // The mix is one of the buffers but not a stem, hence the 1 taken off.
  return score == nullptr ? 0 : tinkra::capi::buffer_count(*score) - 1;
}

// `users` needs an entry for the mix and then one for each stem; the one callback tells the files
// apart by them.
tinkra_result tinkra_write_stems(tinkra_score* score, tinkra_write_fn write,
                                 void* const* users) {
  if (score == nullptr || write == nullptr || users == nullptr) return TINKRA_ERROR_ARGUMENT;
  return guarded([&] {
    std::vector<tinkra::capi::Put> puts;
    for (std::size_t i = 0; i < tinkra::capi::buffer_count(*score); ++i) {
      void* user = users[i];
      // Captures by value, since the Puts are called after this loop's variables are gone.
      puts.emplace_back([write, user](const void* data, std::size_t size) {
        return write(user, data, size) == 0;
      });
    }
    return tinkra::capi::write_waves(*score, puts, true);
  });
}

tinkra_result tinkra_loop_frames(const tinkra_score* score, uint64_t* start, uint64_t* end) {
  if (score == nullptr || start == nullptr || end == nullptr) return TINKRA_ERROR_ARGUMENT;
  if (!score->has_sound) return TINKRA_ERROR_NO_SOUND;
  // Without the loop points both frames are 0 and the call still succeeds. With them, the loop
  // ends where the sound does.
  const bool looped = score->options.loop_points;
  *start = looped ? score->loop_start : 0;
  *end = looped ? score->frame_count : 0;
  return TINKRA_OK;
}

// Takes null too, which the binding passes when a render failed.
void tinkra_free(void* data) { std::free(data); }

size_t tinkra_message_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->messages.size();
}

const tinkra_message* tinkra_message_at(const tinkra_score* score, size_t index) {
  if (score == nullptr || index >= score->messages.size()) return nullptr;
  // Points into the score's own list, so it must not be freed or used after tinkra_close.
  return &score->messages[index];
}

size_t tinkra_note_count(const tinkra_score* score) {
  return score == nullptr ? 0 : score->notes.size();
}

const tinkra_note* tinkra_note_at(const tinkra_score* score, size_t index) {
  if (score == nullptr || index >= score->notes.size()) return nullptr;
  // Borrowed from the score, as a message is.
  return &score->notes[index];
}

}  // extern "C"
