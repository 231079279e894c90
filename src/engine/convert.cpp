#include "engine/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/open_score.h"
#include "formats/frame_sink.h"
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

// Where one output's samples go: a WAVE file's writer, or a format that
// takes the frames as numbers.
struct Target {
  std::unique_ptr<WavWriter> wave;
  FrameSink* frames = nullptr;
};

// A run of samples waiting for the outputs, one room per output; the first
// output that fails stops the rest.
class Handover {
 public:
  explicit Handover(std::vector<Target>& targets) : targets_(targets) {}
  void hold(const std::vector<void*>& rooms, std::size_t frames) {
    rooms_ = rooms;
    frames_ = frames;
  }
  void write() {
    if (frames_ == 0 || failed < targets_.size()) return;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const Target& target = targets_[i];
      const bool written =
          target.frames != nullptr
              ? target.frames->frames(static_cast<const std::int32_t*>(rooms_[i]), frames_)
              : write_samples(*target.wave, static_cast<const std::uint8_t*>(rooms_[i]),
                              frames_ * target.wave->frame_bytes);
      if (!written) {
        failed = i;
        break;
      }
    }
    frames_ = 0;
  }
  std::size_t failed = SIZE_MAX;  // the output that failed

 private:
  std::vector<Target>& targets_;
  std::vector<void*> rooms_;
  std::size_t frames_ = 0;
};

// Writes every output from one reading of the score: the mix first in
// `waves` (or to `mix_frames`, whose place in `waves` is then null), then
// the stems in the order of `stems`.
ConvertResult run_pass(const ConvertOptions& options, ByteSource& score,
                       std::span<ByteSink* const> waves, FrameSink* mix_frames,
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
  // Frames of a long run: what a buffer that makes its samples on threads
  // makes at once.
  constexpr std::size_t kLongRun = 16384;
  // Frames made straight into the writers' memory at most at once.
  constexpr std::size_t kLentRun = 8 * kLongRun;
  // Bytes of the samples that a first reading makes at once and keeps none of.
  constexpr std::size_t kMeasureRun = 256 * 1024;
  if (pass == Pass::measure) {
    if (sampled_measure) {
      // Runs of several blocks, so that the reading of each block's
      // stretches overlaps the making of the block before.
      const std::size_t frames = kMeasureRun / open->bytes_per_frame();
      std::vector<std::uint8_t> scratch(frames * open->bytes_per_frame());
      void* const outs[] = {scratch.data()};
      while (open->read_each(outs, frames) > 0) {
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
  // One writer per WAVE file; they fill in step, so one room serves all.
  std::vector<Target> targets(waves.size());
  for (std::size_t i = 0; i < waves.size(); ++i) {
    if (waves[i] != nullptr) {
      targets[i].wave = std::make_unique<WavWriter>(*waves[i]);
    } else {
      targets[i].frames = mix_frames;
      open->fix_form(i, SampleForm::int32);
    }
  }
  std::vector<void*> outs(waves.size());
  WaveShape shape;
  shape.rate = rate;
  shape.bits = bits;
  shape.loop_points = options.loop_points;
  std::vector<WaveShape> shapes(targets.size(), shape);
  shapes.front().channels = open->channels();
  // A WAVE file's data size for `size` bytes of the mix's: a stem's frames
  // are one sample, the mix's one per channel.
  auto data_size = [&](std::size_t i, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::uint64_t{size} / width * targets[i].wave->frame_bytes);
  };
  std::size_t header_fill = SIZE_MAX;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& target = targets[i];
    if (!target.wave) continue;
    target.wave->frame_bytes =
        static_cast<std::uint8_t>(i == 0 ? width : open->stem_bytes_per_frame());
    const WaveHead head = wave_head(shapes[i], data_size(i, measured_size));
    (void)write_wav_header(*target.wave, head.bytes.data(), head.size);
    if (header_fill == SIZE_MAX) header_fill = target.wave->buffer_fill;
  }
  if (header_fill == SIZE_MAX) header_fill = 0;
  auto failed = [&](std::size_t i) {
    const int error = targets[i].frames ? targets[i].frames->last_error() : waves[i]->last_error();
    report_failure(messages, MessageId::write_error, {}, error);
    ConvertResult r = open->result();
    r.completed = false;
    return r;
  };
  // The samples are made in runs, into two rooms of their own in turn:
  // while a buffer that makes them on threads makes one long run, this
  // thread hands the run before to the outputs. Otherwise each run, a
  // write block long, goes to the outputs as soon as it is made, so that
  // the files keep up with a score that comes bit by bit. A run of whole
  // write blocks goes from its room to the sink as it is.
  const bool overlap = open->works_meanwhile();
  const std::size_t run = overlap ? kLongRun : FILEBUF_SIZE / width;
  // One room per output and turn; numbers for a format take 4 bytes a frame.
  std::vector<std::size_t> room_at(targets.size() + 1);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::size_t frame = targets[i].wave ? targets[i].wave->frame_bytes : 4;
    room_at[i + 1] = room_at[i] + run * frame;
  }
  std::vector<std::uint8_t> rooms(2 * room_at.back());
  Handover handover(targets);
  // Where every output is a WAVE file whose sink lends the memory of its
  // queue, the samples are made straight into it, a long run at a time (a
  // buffer on threads reads the next block while it makes one), and handed
  // over with no copy. lent_run() gives the run's frames, or 0 for a run
  // through the rooms: the first (the header is still in the writers'
  // buffers), one with too little left of a block, and every run once a
  // sink lends no memory or a writer's buffer is not empty after the first.
  bool lending = overlap;
  auto lent_run = [&](bool first) -> std::size_t {
    std::size_t frames = kLentRun;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      WavWriter* const wave = targets[i].wave.get();
      if (wave == nullptr || wave->buffer_fill != 0) {
        lending = lending && first;
        return 0;
      }
      std::size_t size = 0;
      outs[i] = wave->sink->lend(size);
      if (outs[i] == nullptr) {
        lending = false;
        return 0;
      }
      frames = std::min(frames, size / wave->frame_bytes);
    }
    return frames >= kLongRun / 4 ? frames : 0;
  };
  // The first run fills what the header left of the writers' buffers, so
  // that the runs after it go out from their rooms without a copy.
  std::size_t want = run - std::min<std::size_t>(run / 2, header_fill / width);
  for (std::size_t turn = 0, first = 1;; turn ^= 1, want = run, first = 0) {
    std::size_t lent = 0;
    if (lending) {
      // The run held in a room goes first.
      handover.write();
      if (handover.failed < targets.size()) return failed(handover.failed);
      lent = lent_run(first != 0);
    }
    if (lent > 0) {
      open->start_each(outs.data(), lent);
      const std::size_t made = open->finish_each();
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].wave->sink->commit_lent(made * targets[i].wave->frame_bytes)) return failed(i);
      }
      if (made < lent) break;
      continue;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      outs[i] = rooms.data() + turn * room_at.back() + room_at[i];
    }
    open->start_each(outs.data(), want);
    handover.write();
    const std::size_t made = open->finish_each();
    if (handover.failed < targets.size()) return failed(handover.failed);
    handover.hold(outs, made);
    if (!overlap) handover.write();
    if (made < want) break;
  }
  handover.write();
  if (handover.failed < targets.size()) return failed(handover.failed);
  report_end_of(*open, messages);
  ConvertResult result = open->result();
  if (open->status() != ScoreStatus::ended) return result;
  if (pass == Pass::stream && result.data_size != measured_size) {
    report_failure(messages, MessageId::score_changed);
    result.completed = false;
    return result;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].wave) continue;
    WaveShape& each = shapes[i];
    each.loop_start = result.loop_start;
    each.loop_last = result.sample_count == 0 ? 0 : result.sample_count - 1;
    const WaveTail tail = wave_tail(each, data_size(i, result.data_size));
    const WaveHead head = wave_head(each, data_size(i, result.data_size));
    if (!write_wave_tail(*targets[i].wave, tail) ||
        !write_wav_header(*targets[i].wave, head.bytes.data(), head.size)) {
      return failed(i);
    }
  }
  LoopSpan loop;
  loop.marked = options.loop_points;
  loop.start = result.loop_start;
  loop.length = (result.sample_count == 0 ? 0 : result.sample_count - 1) - result.loop_start + 1;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const bool finished = targets[i].frames ? targets[i].frames->finish(loop) : waves[i]->finish();
    if (!finished) return failed(i);
  }
  return result;
}

ConvertResult convert_checked(const ConvertOptions& options, ByteSource& score,
                              ByteSink* wave, FrameSink* frames,
                              std::span<const StemOutput> stems, MessageSink& messages,
                              NoteSink* notes) {
  if (std::string problem = option_problem(options); !problem.empty()) {
    report_failure(messages, MessageId::bad_option, problem);
    return ConvertResult{};
  }
  std::vector<ByteSink*> waves{wave};
  std::vector<int> voices;
  // Frames need no header ahead of them: only WAVE files need to seek.
  bool seekable = wave == nullptr || wave->can_rewind();
  for (const StemOutput& stem : stems) {
    waves.push_back(stem.wave);
    voices.push_back(stem.voice);
    seekable = seekable && stem.wave->can_rewind();
  }
  ConvertResult result;
  if (options.check_only) {
    result = run_pass(options, score, waves, frames, voices, messages, Pass::measure);
  } else if (seekable && !options.normalize) {
    result = run_pass(options, score, waves, frames, voices, messages, Pass::write, 0, 0, notes);
  } else {
    // A first reading, then the file: the header must come first into a sink
    // that cannot seek, and normalizing needs the peak before the gain.
    ConvertResult measured =
        run_pass(options, score, waves, frames, voices, messages, Pass::measure);
    if (!measured.completed) return measured;
    if (!score.rewind()) {
      report_failure(messages, MessageId::read_error, {}, score.last_error());
      return ConvertResult{};
    }
    const std::uint32_t gain =
        options.normalize ? normalizing_gain(options, measured.peak) : 0;
    FailuresOnly failures(messages);
    result = run_pass(options, score, waves, frames, voices, failures, Pass::stream,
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
    clipped.summary.takes_gain = can(options.rendering, Capability::gain);
    messages.report(clipped);
  }
  // The closing line; the forms that show a summary make it from the counts.
  Message closing(options.check_only ? MessageId::checked : MessageId::completed);
  closing.summary = {result.length, options.sample_rate, result.warnings, result.errors};
  if (result.completed || options.check_only) messages.report(closing);
  return result;
}

// Whatever the sinks, the source or a full memory throw ends a conversion,
// not the caller's program.
template <typename Conversion>
ConvertResult guarded(MessageSink& messages, Conversion conversion) {
  try {
    return conversion();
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
  return guarded(messages, [&] {
    return convert_checked(options, score, &wave, nullptr, stems, messages, notes);
  });
}

ConvertResult convert_each(const ConvertOptions& options, ByteSource& score,
                           FrameSink& frames, std::span<const StemOutput> stems,
                           MessageSink& messages, NoteSink* notes) {
  return guarded(messages, [&] {
    return convert_checked(options, score, nullptr, &frames, stems, messages, notes);
  });
}

}  // namespace tinkra
