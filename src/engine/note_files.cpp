/*
 * Gathers the plain values that note files need from a conversion's options and results, and plays
 * a score through once so that its notes reach a sink.
 */
#include "engine/note_files.h"

#include <cstdint>

#include "engine/fade.h"
#include "engine/open_score.h"

namespace tinkra {

NoteFileShape note_file_shape_of(const ConvertOptions& options, std::uint64_t end_sample,
                                 std::uint64_t loop_start, std::uint64_t loop_end,
                                 std::uint8_t sounding) {
  NoteFileShape shape;
  shape.timing = make_timing_base(options.sample_rate, options.tempo_adjust);
  // One bit a voice, six in all: muting voice 2 (0x02) leaves 0x3D.
  shape.heard = static_cast<std::uint8_t>(0x3F & ~options.muted_voices);
  shape.sounding = sounding;
  shape.end_sample = end_sample;
  if (options.fade_ms > 0) shape.fade_samples = fade_frames(options.fade_ms, options.sample_rate);
  shape.loop_points = options.loop_points;
  shape.loop_start = loop_start;
  shape.loop_end = loop_end;
  return shape;
}

bool read_notes(OpenScore& timing, NoteSink& notes) {
  timing.listen_for_notes(&notes);
  while (timing.read_each(nullptr, SIZE_MAX) > 0) {
  }
  // The listener is dropped before returning, so later reads of `timing` can't reach a sink the
  // caller has since destroyed.
  timing.listen_for_notes(nullptr);
  // The loop also stops on a read of 0 short of the end, so only the status tells the two apart.
  return timing.status() == ScoreStatus::ended;
}

}  // namespace tinkra
