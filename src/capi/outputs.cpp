#include "capi/outputs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "capi/score_handle.h"
#include "engine/midi_file.h"
#include "engine/note_export.h"
#include "engine/open_score.h"
#include "wav/wav_writer.h"

namespace tinkra::capi {

namespace {

tinkra_result code_of_reading(const OpenScore& reading) {
  return reading.status() == ScoreStatus::out_of_memory ? TINKRA_ERROR_NO_MEMORY
                                                        : TINKRA_ERROR_INTERNAL;
}

// The header of a file with `size` bytes of data: the extensible one for
// more than 16 bits, and a count of the loop's chunk after the data.
bool put_header(const tinkra_score& score, std::uint32_t size, const Put& put) {
  const std::uint32_t trailing =
      score.options.loop_points ? static_cast<std::uint32_t>(SMPL_CHUNK_SIZE) : 0;
  if (score.bits > 16) {
    const ExtensibleHeader header =
        make_extensible_header(size, score.options.sample_rate, score.bits, trailing);
    return put(header.data(), header.size());
  }
  const WavHeader header = make_wav_header(size, score.options.sample_rate, score.bits, trailing);
  return put(header.data(), header.size());
}

// What follows the data: the pad byte after odd-sized data, in an
// extensible file and before a loop's chunk; then the loop's first and last
// frame.
bool put_trailer(const tinkra_score& score, std::uint32_t size, const Put& put) {
  const std::uint8_t pad = 0;
  const bool loop_points = score.options.loop_points;
  if ((score.bits > 16 || loop_points) && (size & 1) != 0 && !put(&pad, 1)) return false;
  if (!loop_points) return true;
  const SmplChunk chunk = make_smpl_chunk(
      score.options.sample_rate, score.loop_start,
      static_cast<std::uint32_t>(score.frame_count == 0 ? 0 : score.frame_count - 1));
  return put(chunk.data(), chunk.size());
}

}  // namespace

std::uint64_t wave_size(const tinkra_score& score) {
  const std::uint64_t data_size = score.frame_count * (score.bits / 8);
  const bool loop_points = score.options.loop_points;
  const std::uint64_t pad = (score.bits > 16 || loop_points) ? (data_size & 1) : 0;
  return (score.bits > 16 ? EXTENSIBLE_HEADER_SIZE : WAV_HEADER_SIZE) + data_size + pad +
         (loop_points ? SMPL_CHUNK_SIZE : 0);
}

tinkra_result write_waves(tinkra_score& score, std::span<const Put> puts, bool stems) {
  if (!score.has_sound) return TINKRA_ERROR_NO_SOUND;
  std::unique_ptr<OpenScore> reading;
  tinkra_result r = open_reading(score, reading, stems);
  if (r != TINKRA_OK) return r;
  const std::uint32_t width = score.bits / 8;
  const auto size = static_cast<std::uint32_t>(score.frame_count * width);
  for (const Put& put : puts) {
    if (!put_header(score, size, put)) return TINKRA_ERROR_WRITE;
  }
  // Pieces of a size that a callback writing to a file or a socket takes
  // in one go, one for each file.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::vector<std::uint8_t> pieces(kPiece * puts.size());
  std::vector<std::uint8_t*> outs(puts.size());
  for (std::size_t i = 0; i < outs.size(); ++i) outs[i] = pieces.data() + i * kPiece;
  for (std::uint64_t left = score.frame_count; left > 0;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece / width));
    if (reading->read_each(outs.data(), want) != want) return code_of_reading(*reading);
    for (std::size_t i = 0; i < puts.size(); ++i) {
      if (!puts[i](outs[i], want * width)) return TINKRA_ERROR_WRITE;
    }
    left -= want;
  }
  for (const Put& put : puts) {
    if (!put_trailer(score, size, put)) return TINKRA_ERROR_WRITE;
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
