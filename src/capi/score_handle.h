#pragma once
// What one handle of the C API holds: the options as checked, a copy of the
// score, what the first reading found (messages, note events, the length),
// and the reading that the samples are pulled from. The entries in api.cpp
// only guard and forward.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capi/message_kinds.h"
#include "common/messages.h"
#include "engine/convert.h"
#include "engine/open_score.h"
#include "tinkra.h"

namespace tinkra::capi {

// The readings that make the samples say nothing: the first reading gave
// every message.
class Silent : public MessageSink {
 public:
  void report(const Message&) override {}
};

}  // namespace tinkra::capi

struct tinkra_score {
  tinkra_score() = default;
  tinkra_score(const tinkra_score&) = delete;
  tinkra_score& operator=(const tinkra_score&) = delete;

  tinkra::ConvertOptions options;
  std::string score_name;
  std::vector<char> text;  // the score's bytes
  bool has_sound = false;
  std::uint32_t bits = 8;
  std::uint64_t frame_count = 0;
  std::uint32_t gain = 0;  // --normalize's gain times 2^16, once found; 0: none
  std::uint32_t loop_start = 0;  // the loop's first frame, for loop points
  std::uint32_t loop_end = 0;    // the frame after the loop's first pass
  std::uint8_t sounding = 0;     // bit k: voice k is heard in the mix
  std::uint8_t stems = 0;        // bit k: the reading makes voice k's stem
  std::uint64_t position = 0;  // the frame the next read starts at
  // The texts the records point into; filled before the records' pointers
  // are taken, and never changed after.
  std::vector<std::string> texts;
  std::vector<tinkra_message> messages;
  std::vector<tinkra_note> notes;
  // The reading the samples come from (over `text`) and the frames it has
  // made: made
  // again from the start for a position behind it, or after it ran out of
  // memory.
  std::unique_ptr<tinkra::OpenScore> playing;
  std::uint64_t made = 0;
  // Frames that are made and dropped: a block for each of the reading's
  // buffers, the mix's first.
  std::vector<std::uint8_t> scratch;
  tinkra::capi::Silent silent;
};

namespace tinkra::capi {

// Checks every option and turns it into the engine's, or names the first
// that is wrong: its code, and in `problem` what is wrong with it ("bad
// option bits=12: ..."). With `start_crew` the threads of a band-limited
// rendering that makes its samples on them are started.
tinkra_result read_options(const tinkra_options* given, ConvertOptions& options,
                           std::string& score_name, std::string* problem = nullptr,
                           bool start_crew = true);

// Checks and stores the fields of tinkra_options that are read through the
// table of options, after read_options has read the others; the code of the
// first that is out of its range, with `problem` saying why.
tinkra_result read_table_fields(const tinkra_options& given, ConvertOptions& options,
                                std::string& problem);

// The code that older callers know for the engine's "bad option NAME...":
// the one each option had before a single code served them all.
tinkra_result code_of_problem(std::string_view problem);

// Copies and reads the score: its messages, note events and length.
// TINKRA_OK or TINKRA_ERROR_SCORE leave a handle worth keeping; any other
// code does not.
tinkra_result open_score(tinkra_score& score, const void* data, std::size_t size);

// The buffers of the handle's reading: the mix and each stem chosen.
std::size_t buffer_count(const tinkra_score& score);
// The mix's samples in a frame: 1, or 2 in stereo.
inline unsigned channels(const tinkra_score& score) { return score.options.stereo ? 2 : 1; }

// Frames of a scratch block of each buffer, and the bytes of a frame there
// in the widest form (engine/frame_edge.h).
inline constexpr std::size_t SCRATCH_FRAMES = 1024;
// The largest frame: two samples of 4 bytes.
inline constexpr std::size_t SCRATCH_FRAME_BYTES = 8;

// The scratch block of each buffer, the mix's first; null past the last.
using ScratchBlocks = std::array<void*, 1 + CHANNEL_COUNT>;
ScratchBlocks scratch_blocks(tinkra_score& score);

// Chooses the stems of the handle's reading (bit k: voice k) and makes
// room for them; the reading starts again, up to the position, at the next
// read.
tinkra_result choose_stems(tinkra_score& score, std::uint8_t voices);

// The next frames of the sound as samples of `form`, at most `frames`,
// into outs[i] for buffer i (buffer_count of them); sets `made` and moves
// the position on only on TINKRA_OK.
tinkra_result read_frames(tinkra_score& score, void* const* outs, std::size_t frames,
                          SampleForm form, std::size_t& made);

// A reading of its own from the first frame, with the handle's stems or
// without, for writing whole files whatever the handle's position.
tinkra_result open_reading(tinkra_score& score, std::unique_ptr<OpenScore>& reading,
                           bool stems = true);

}  // namespace tinkra::capi
