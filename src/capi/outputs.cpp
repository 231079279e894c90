#include "capi/outputs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "capi/score_handle.h"
#include "engine/note_files.h"
#include "engine/open_score.h"
#include "formats/midi_file.h"
#include "formats/note_export.h"
#include "formats/wave.h"

namespace tinkra::capi {

namespace {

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
  shape.loop_last = static_cast<std::uint32_t>(score.frame_count == 0 ? 0 : score.frame_count - 1);
  return shape;
}

}  // namespace

std::uint64_t wave_size(const tinkra_score& score) {
  return wave_file_size(shape_of(score), score.frame_count * (score.bits / 8) * channels(score));
}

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

tinkra_result write_note_file(tinkra_score& score, tinkra_format format, ByteSink& out) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  // The notes of a reading that times the score and makes no sample: the
  // same notes as the sound's, up to the same end.
  MemoryNoteStore notes;
  ScoreStatus status = ScoreStatus::playing;
  std::unique_ptr<OpenScore> timing = OpenScore::open_bytes(
      score.options, score.text.data(), score.text.size(), score.silent, status, false);
  if (!timing) return status == ScoreStatus::out_of_memory ? TINKRA_ERROR_NO_MEMORY
                                                           : TINKRA_ERROR_INTERNAL;
  timing->listen_for_notes(&notes);
  while (timing->read_each(nullptr, SIZE_MAX) > 0) {
  }
  if (timing->status() != ScoreStatus::ended) return code_of_reading(*timing);
  const ConvertOptions& options = score.options;
  const TimingBase base = make_timing_base(options.sample_rate, options.tempo_adjust);
  if (format == TINKRA_FORMAT_EVENTS) {
    const auto heard = static_cast<std::uint8_t>(0x3F & ~options.muted_voices);
    return write_note_events(notes, heard, score.frame_count, base, out) ? TINKRA_OK
                                                                         : TINKRA_ERROR_WRITE;
  }
  const MidiShape shape =
      midi_shape_of(options, score.frame_count, score.loop_start, score.loop_end);
  const MidiFile midi = write_midi_file(notes, score.sounding, shape, base, out);
  switch (midi.outcome) {
    case MidiFile::Outcome::written:
      return TINKRA_OK;
    case MidiFile::Outcome::track_too_long:
      return TINKRA_ERROR_TOO_LARGE;
    case MidiFile::Outcome::write_failed:
      break;
  }
  return TINKRA_ERROR_WRITE;
}

}  // namespace tinkra::capi
