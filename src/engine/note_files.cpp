#include "engine/note_files.h"

#include "engine/fade.h"

namespace tinkra {

MidiShape midi_shape_of(const ConvertOptions& options, std::uint64_t end_sample,
                        std::uint64_t loop_start, std::uint64_t loop_end) {
  MidiShape shape;
  shape.end_sample = end_sample;
  if (options.fade_ms > 0) shape.fade_samples = fade_frames(options.fade_ms, options.sample_rate);
  shape.loop_points = options.loop_points;
  shape.loop_start = loop_start;
  shape.loop_end = loop_end;
  return shape;
}

}  // namespace tinkra
