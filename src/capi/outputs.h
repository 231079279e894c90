#pragma once
// The files a handle makes: the WAVE file of the mix and of each stem from
// one reading, and the file of any other format of the table
// (formats/output_formats.h) that needs no libsndfile, each handed in pieces to
// a caller's function, which returns false to stop. The entries in api.cpp
// turn these into the callback and the memory forms.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/byte_io.h"
#include "formats/output_formats.h"
#include "tinkra.h"

namespace tinkra::capi {

// Where the pieces of one file go: false stops the writing.
using Put = std::function<bool(const void* data, std::size_t size)>;

// The WAVE file of the mix to puts[0] and, when `stems` is set, of each
// stem the handle chose to puts[1...], in the order of their voices: one
// reading for them all, the same bytes the program writes.
tinkra_result write_waves(tinkra_score& score, std::span<const Put> puts, bool stems);

// The bytes of the WAVE file of the mix.
std::uint64_t wave_size(const tinkra_score& score);

// The file of a format that takes frames and has a sink of its own.
tinkra_result write_frames(tinkra_score& score, const OutputFormat& format, ByteSink& out);

// The file of a format made of the notes (the MIDI file, the note events).
tinkra_result write_note_file(tinkra_score& score, const OutputFormat& format, ByteSink& out);

// The formats the library writes, in the table's order: the records of
// tinkra_format_at, made once.
std::span<const tinkra_format_info> format_list();

// A sink that hands its bytes to a Put; it cannot seek.
class PutSink : public ByteSink {
 public:
  explicit PutSink(const Put& put) : put_(put) {}
  bool write(const void* data, std::size_t size) override {
    if (!put_(data, size)) failed = true;
    return !failed;
  }
  bool rewind() override { return false; }
  bool can_rewind() const override { return false; }
  bool failed = false;

 private:
  const Put& put_;
};

}  // namespace tinkra::capi
