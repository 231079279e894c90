/*
 * Turns an opened score into finished files, passed piece by piece to a caller's function or sink.
 * Each writer refuses a handle without sound, then makes a fresh reading of the score's text, so
 * the handle's own playing position is neither used nor moved. Frame counts and loop positions
 * come from the handle, where opening the score left them, which lets sizes be known before a
 * sample is made. A refused write ends the work at once, with the pieces already handed over left
 * as they are.
 */
#include "capi/outputs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "capi/score_handle.h"
#include "engine/note_files.h"
#include "engine/open_score.h"
#include "engine/frame_edge.h"
#include "formats/note_export.h"
#include "formats/output_formats.h"
#include "formats/wave.h"

namespace tinkra::capi {

namespace {

// For a reading that stopped before its expected end: anything but lack of memory counts as
// internal, since the score was already read through once when opened.
tinkra_result code_of_reading(const OpenScore& reading) {
  return reading.status() == ScoreStatus::out_of_memory ? TINKRA_ERROR_NO_MEMORY
                                                        : TINKRA_ERROR_INTERNAL;
}

// The shape of the handle's WAVE files.
WaveShape shape_of(const tinkra_score& score) {
  WaveShape shape;
  shape.rate = score.options.sample_rate;
  shape.bits = score.bits;
  shape.loop_points = score.options.loop_points;
  shape.loop_start = score.loop_start;
  // The last frame is inclusive, so 1000 frames give 999; an empty score gives 0, as the unsigned
  // subtraction would wrap.
  shape.loop_last = static_cast<std::uint32_t>(score.frame_count == 0 ? 0 : score.frame_count - 1);
  return shape;
}

}  // namespace

std::uint64_t wave_size(const tinkra_score& score) {
  return wave_file_size(shape_of(score), score.frame_count * (score.bits / 8) * channels(score));
}

// `puts` must hold the mix's function and, with `stems`, one for each chosen voice, because the
// reading fills one buffer for each. The reading is opened before any head goes out, so a failure
// there leaves every file untouched.
tinkra_result write_waves(tinkra_score& score, std::span<const Put> puts, bool stems) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  std::unique_ptr<OpenScore> reading;
  tinkra_result r = open_reading(score, reading, stems);
  if (r != TINKRA_OK) return r;
  // The mix first, in its channels; the stems one each.
  const std::uint32_t width = score.bits / 8;
  std::vector<WaveShape> shapes(puts.size(), shape_of(score));
  std::vector<std::uint32_t> widths(puts.size(), width);
  std::vector<std::uint32_t> sizes(puts.size());
  shapes.front().channels = channels(score);
  widths.front() = width * channels(score);
  for (std::size_t i = 0; i < puts.size(); ++i) {
    // The heads carry the final data sizes, so nothing has to be rewound: 1000 frames at 16 bits
    // in stereo are 4000 bytes for the mix and 2000 for each stem.
    sizes[i] = static_cast<std::uint32_t>(score.frame_count * widths[i]);
    const WaveHead head = wave_head(shapes[i], sizes[i]);
    if (!puts[i](head.bytes.data(), head.size)) return TINKRA_ERROR_WRITE;
  }
  // Pieces of a size that a callback writing to a file or a socket takes
  // in one go, one for each file.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::vector<std::uint8_t> pieces(kPiece * puts.size());
  std::vector<void*> outs(puts.size());
  for (std::size_t i = 0; i < outs.size(); ++i) outs[i] = pieces.data() + i * kPiece;
  for (std::uint64_t left = score.frame_count; left > 0;) {
    // Counted by the mix's frame, the widest, so a stem's share fits its piece too. At 24 bits in
    // stereo a frame is 6 bytes: 10922 frames, 65532 bytes of the mix and 32766 of each stem.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece / widths.front()));
    if (reading->read_each(outs.data(), want) != want) return code_of_reading(*reading);
    for (std::size_t i = 0; i < puts.size(); ++i) {
      if (!puts[i](outs[i], want * widths[i])) return TINKRA_ERROR_WRITE;
    }
    left -= want;
  }
  for (std::size_t i = 0; i < puts.size(); ++i) {
    const WaveTail tail = wave_tail(shapes[i], sizes[i]);
    if (tail.size > 0 && !puts[i](tail.bytes.data(), tail.size)) return TINKRA_ERROR_WRITE;
  }
  return TINKRA_OK;
}

std::span<const tinkra_format_info> format_list() {
  struct List {
    // Every text is in place before a record points into it.
    std::vector<std::string> texts;
    std::vector<tinkra_format_info> records;
    List() {
      texts.reserve(kOutputFormats.size() * 4);
      for (const OutputFormat& f : kOutputFormats) {
        for (std::string_view text : {f.name, f.text, f.file_ending, f.media_type}) {
          texts.emplace_back(text);
        }
      }
      for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
        const OutputFormat& f = kOutputFormats[i];
        // A format without a C value gets no record but still has its four texts, so i * 4 stays
        // right for those after it.
        if (format_of_c_value(static_cast<int>(i)) == nullptr) continue;
        const std::string* t = &texts[i * 4];
        records.push_back({t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(),
                           f.takes == Takes::note_events ? 1 : 0,
                           static_cast<tinkra_format>(i)});
      }
    }
  };
  // Built on the first call and kept until the program ends, so the pointers in the records stay
  // valid for callers.
  static const List list;
  return list.records;
}

tinkra_result write_frames(tinkra_score& score, const OutputFormat& format, ByteSink& out) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  FrameShape shape;
  shape.rate = score.options.sample_rate;
  shape.bits = score.bits;
  shape.channels = channels(score);
  shape.frames_known = true;
  shape.frames = score.frame_count;
  std::string failure;
  std::unique_ptr<FrameSink> sink = make_frame_sink(format, out, shape, failure);
  // A shape the format cannot take: a width or a rate it has no room for.
  if (!sink) return TINKRA_ERROR_FORMAT;
  std::unique_ptr<OpenScore> reading;
  tinkra_result r = open_reading(score, reading, false);
  if (r != TINKRA_OK) return r;
  constexpr std::size_t kFrames = 4096;
  std::vector<std::int32_t> block(kFrames * shape.channels);
  for (std::uint64_t left = score.frame_count; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFrames));
    // Samples are read as 32-bit integers whatever the file's width; the sink learns that width
    // from shape.bits.
    if (reading->read(block.data(), want, SampleForm::int32) != want) {
      return code_of_reading(*reading);
    }
    // The sink counts samples, not frames: 4096 stereo frames are passed as 8192.
    if (!sink->frames(block.data(), want * shape.channels)) return TINKRA_ERROR_WRITE;
    left -= want;
  }
  LoopSpan loop;
  loop.marked = score.options.loop_points;
  loop.start = score.loop_start;
  // The loop runs to the end of the sound: 48000 frames with a start at 12000 give a length of
  // 36000.
  loop.length = static_cast<std::uint32_t>(score.frame_count - score.loop_start);
  return sink->finish(loop) ? TINKRA_OK : TINKRA_ERROR_WRITE;
}

tinkra_result write_note_file(tinkra_score& score, const OutputFormat& format, ByteSink& out) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  // The notes of a reading that times the score and makes no sample: the
  // same notes as the sound's, up to the same end.
  MemoryNoteStore notes;
  ScoreStatus status = ScoreStatus::playing;
  // The messages were recorded when the score was opened, so this repeat reading reports to
  // score.silent instead of adding them twice.
  std::unique_ptr<OpenScore> timing = OpenScore::open_bytes(
      score.options, score.text.data(), score.text.size(), score.silent, status, false);
  if (!timing) return status == ScoreStatus::out_of_memory ? TINKRA_ERROR_NO_MEMORY
                                                           : TINKRA_ERROR_INTERNAL;
  if (!read_notes(*timing, notes)) return code_of_reading(*timing);
  const NoteFileShape shape = note_file_shape_of(score.options, score.frame_count,
                                                 score.loop_start, score.loop_end, score.sounding);
  switch (format.write_notes(notes, shape, out).outcome) {
    case NoteFileResult::Outcome::written:
      return TINKRA_OK;
    case NoteFileResult::Outcome::too_large:
      return TINKRA_ERROR_TOO_LARGE;
    case NoteFileResult::Outcome::write_failed:
      break;
  }
  return TINKRA_ERROR_WRITE;
}

}  // namespace tinkra::capi
