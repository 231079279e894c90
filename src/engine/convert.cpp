#include "engine/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "formats/wave.h"

namespace tinkra {

namespace {

enum class Pass {
  write,    // placeholder header, samples, final header over it
  measure,  // count the samples, write nothing
  stream,   // the measured final header first, then the samples
};

// A failure that no reading reports itself.
void report_failure(MessageSink& messages, MessageId id, std::string_view detail = {},
                    int system_error = 0) {
  Message failed(id);
  failed.detail = detail;
  failed.system_error = system_error;
  messages.report(failed);
}

// What ended a reading that the reading itself does not report: memory that
// ran out, or something that its source threw.
void report_end_of(const OpenScore& open, MessageSink& messages) {
  if (open.status() == ScoreStatus::out_of_memory) {
    report_failure(messages, MessageId::out_of_memory);
  } else if (open.status() == ScoreStatus::internal_error) {
    report_failure(messages, MessageId::internal_error, open.failure_text());
  }
}

// A run of samples waiting for the writers, one room per writer; the first
// writer that fails stops the rest.
class Handover {
 public:
  explicit Handover(std::vector<std::unique_ptr<WavWriter>>& writers)
      : writers_(writers), rooms_(writers.size()) {}
  void hold(const std::vector<void*>& rooms, std::size_t frames) {
    rooms_ = rooms;
    frames_ = frames;
  }
  void write() {
    for (std::size_t i = 0; i < writers_.size() && frames_ > 0 && failed >= writers_.size(); ++i) {
      if (!write_samples(*writers_[i], static_cast<const std::uint8_t*>(rooms_[i]),
                         frames_ * writers_[i]->frame_bytes)) {
        failed = i;
      }
    }
    frames_ = 0;
  }
  std::size_t failed = SIZE_MAX;  // the writer that failed

 private:
  std::vector<std::unique_ptr<WavWriter>>& writers_;
  std::vector<void*> rooms_;
  std::size_t frames_ = 0;
};

// Writes every output's WAVE file from one reading of the score: the mix
// first in `waves`, then the stems in the order of `stems`.
ConvertResult run_pass(const ConvertOptions& options, ByteSource& score,
                       std::span<ByteSink* const> waves,
                       std::span<const int> stems, MessageSink& messages,
                       Pass pass, std::uint32_t measured_size = 0,
                       std::uint32_t gain = 0, NoteSink* notes = nullptr) {
  // A check and the first reading for --normalize make the mix's samples,
  // to count what clips and find the peak, and keep none of them.
  const bool sampled_measure = options.check_only || (options.normalize && gain == 0);
  ScoreStatus status;
  std::unique_ptr<OpenScore> open = OpenScore::open(
      options, score, messages, status, pass != Pass::measure || sampled_measure);
  if (!open) {
    report_failure(messages, MessageId::out_of_memory);
    return ConvertResult{};
  }
  // The open score takes the options' own gain; --normalize's comes here.
  if (gain != 0) open->set_gain(gain);
  if (pass == Pass::measure) {
    if (sampled_measure) {
      std::vector<std::uint8_t> scratch(std::size_t{4096} * open->bytes_per_frame());
      void* const outs[] = {scratch.data()};
      while (open->read_each(outs, 4096) > 0) {
      }
    } else {
      while (open->read_each(nullptr, SIZE_MAX) > 0) {
      }
    }
    report_end_of(*open, messages);
    return open->result();
  }
  for (int voice : stems) {
    if (!open->add_stem(voice)) throw std::bad_alloc();
  }
  open->listen_for_notes(notes);
  const std::uint32_t rate = options.sample_rate;
  // The mix's frames take `width` bytes (two samples in stereo), a stem's
  // one sample.
  const unsigned width = open->bytes_per_frame();
  const std::uint32_t bits = open->stem_bytes_per_frame() * 8;
  // The header already gives the measured size: not a frame past it.
  if (pass == Pass::stream) open->limit_frames(measured_size / width, MessageId::score_changed);
  // One writer per output; they fill in step, so one room serves all.
  std::vector<std::unique_ptr<WavWriter>> writers;
  for (ByteSink* wave : waves) writers.push_back(std::make_unique<WavWriter>(*wave));
  std::vector<void*> outs(waves.size());
  WaveShape shape;
  shape.rate = rate;
  shape.bits = bits;
  shape.loop_points = options.loop_points;
  std::vector<WaveShape> shapes(writers.size(), shape);
  shapes.front().channels = open->channels();
  // A writer's data size for `size` bytes of the mix's.
  auto data_size = [&](std::size_t i, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::uint64_t{size} / width * writers[i]->frame_bytes);
  };
  for (std::size_t i = 0; i < writers.size(); ++i) {
    writers[i]->frame_bytes =
        static_cast<std::uint8_t>(i == 0 ? width : open->stem_bytes_per_frame());
    const WaveHead head = wave_head(shapes[i], data_size(i, measured_size));
    (void)write_wav_header(*writers[i], head.bytes.data(), head.size);
  }
  auto failed = [&](std::size_t i) {
    report_failure(messages, MessageId::write_error, {}, waves[i]->last_error());
    ConvertResult r = open->result();
    r.completed = false;
    return r;
  };
  // The samples are made in runs, into two rooms of their own in turn:
  // while a buffer that makes them on threads makes one long run, this
  // thread hands the run before to the writers. Otherwise each run, a
  // write block long, goes to the writers as soon as it is made, so that
  // the files keep up with a score that comes bit by bit. A run of whole
  // write blocks goes from its room to the sink as it is.
  const bool overlap = open->works_meanwhile();
  constexpr std::size_t kLongRun = 16384;
  const std::size_t run = overlap ? kLongRun : FILEBUF_SIZE / width;
  std::vector<std::size_t> room_at(writers.size() + 1);
  for (std::size_t i = 0; i < writers.size(); ++i) {
    room_at[i + 1] = room_at[i] + run * writers[i]->frame_bytes;
  }
  std::vector<std::uint8_t> rooms(2 * room_at.back());
  Handover handover(writers);
  // The first run fills what the header left of the writers' buffers, so
  // that the runs after it go out from their rooms without a copy.
  std::size_t want = run - std::min<std::size_t>(run / 2, writers.front()->buffer_fill / width);
  for (std::size_t turn = 0;; turn ^= 1, want = run) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      outs[i] = rooms.data() + turn * room_at.back() + room_at[i];
    }
    open->start_each(outs.data(), want);
    handover.write();
    const std::size_t made = open->finish_each();
    if (handover.failed < writers.size()) return failed(handover.failed);
    handover.hold(outs, made);
    if (!overlap) handover.write();
    if (made < want) break;
  }
  handover.write();
  if (handover.failed < writers.size()) return failed(handover.failed);
  report_end_of(*open, messages);
  ConvertResult result = open->result();
  if (open->status() != ScoreStatus::ended) return result;
  if (pass == Pass::stream && result.data_size != measured_size) {
    report_failure(messages, MessageId::score_changed);
    result.completed = false;
    return result;
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    WaveShape& each = shapes[i];
    each.loop_start = result.loop_start;
    each.loop_last = result.sample_count == 0 ? 0 : result.sample_count - 1;
    const WaveTail tail = wave_tail(each, data_size(i, result.data_size));
    const WaveHead head = wave_head(each, data_size(i, result.data_size));
    if (!write_wave_tail(*writers[i], tail) ||
        !write_wav_header(*writers[i], head.bytes.data(), head.size)) {
      return failed(i);
    }
  }
  for (std::size_t i = 0; i < waves.size(); ++i) {
    if (!waves[i]->finish()) return failed(i);
  }
  return result;
}

ConvertResult convert_checked(const ConvertOptions& options, ByteSource& score,
                              ByteSink& wave, std::span<const StemOutput> stems,
                              MessageSink& messages, NoteSink* notes) {
  if (std::string problem = option_problem(options); !problem.empty()) {
    report_failure(messages, MessageId::bad_option, problem);
    return ConvertResult{};
  }
  std::vector<ByteSink*> waves{&wave};
  std::vector<int> voices;
  bool seekable = wave.can_rewind();
  for (const StemOutput& stem : stems) {
    waves.push_back(stem.wave);
    voices.push_back(stem.voice);
    seekable = seekable && stem.wave->can_rewind();
  }
  ConvertResult result;
  if (options.check_only) {
    result = run_pass(options, score, waves, voices, messages, Pass::measure);
  } else if (seekable && !options.normalize) {
    result = run_pass(options, score, waves, voices, messages, Pass::write, 0, 0, notes);
  } else {
    // A first reading, then the file: the header must come first into a sink
    // that cannot seek, and normalizing needs the peak before the gain.
    ConvertResult measured =
        run_pass(options, score, waves, voices, messages, Pass::measure);
    if (!measured.completed) return measured;
    if (!score.rewind()) {
      report_failure(messages, MessageId::read_error, {}, score.last_error());
      return ConvertResult{};
    }
    const std::uint32_t gain =
        options.normalize ? normalizing_gain(options, measured.peak) : 0;
    FailuresOnly failures(messages);
    result = run_pass(options, score, waves, voices, failures, Pass::stream,
                      measured.data_size, gain, notes);
    // An error the first reading did not meet: the score is not what it was.
    if (result.errors != 0) report_failure(messages, MessageId::score_changed);
    result.warnings = measured.warnings;
  }
  if (result.clipped != 0 && (result.completed || options.check_only)) {
    // A warning like any other: the closing line counts it.
    ++result.warnings;
    Message clipped(MessageId::samples_clipped);
    clipped.summary = {result.sample_count, options.sample_rate, result.warnings,
                       result.errors};
    clipped.summary.clipped = result.clipped;
    clipped.summary.first_clipped = result.first_clipped;
    clipped.summary.peak = result.peak;
    clipped.summary.takes_gain = options.rendering == Rendering::band_limited;
    messages.report(clipped);
  }
  // The closing line; the forms that show a summary make it from the counts.
  Message closing(options.check_only ? MessageId::checked : MessageId::completed);
  closing.summary = {result.length, options.sample_rate, result.warnings, result.errors};
  if (result.completed || options.check_only) messages.report(closing);
  return result;
}

}  // namespace

void FailuresOnly::report(const Message& message) {
  if (message.kind() == MessageKind::failure) to_.report(message);
}

ConvertResult convert(const ConvertOptions& options, ByteSource& score,
                      ByteSink& wave, MessageSink& messages) {
  return convert_each(options, score, wave, {}, messages);
}

ConvertResult convert_each(const ConvertOptions& options, ByteSource& score,
                           ByteSink& wave, std::span<const StemOutput> stems,
                           MessageSink& messages, NoteSink* notes) {
  // Whatever the sinks, the source or a full memory throw ends this
  // conversion, not the caller's program.
  try {
    return convert_checked(options, score, wave, stems, messages, notes);
  } catch (const std::bad_alloc&) {
    report_failure(messages, MessageId::out_of_memory);
  } catch (const std::exception& e) {
    report_failure(messages, MessageId::internal_error,
                   std::string("internal error: ") + e.what());
  } catch (...) {
    report_failure(messages, MessageId::internal_error,
                   "internal error: an unknown exception");
  }
  return ConvertResult{};
}

}  // namespace tinkra
