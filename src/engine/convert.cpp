#include "engine/convert.h"

#include <memory>
#include <new>
#include <vector>

#include "engine/open_score.h"
#include "wav/wav_writer.h"

namespace tinkra {

namespace {

enum class Pass {
  write,    // placeholder header, samples, final header over it
  measure,  // count the samples, write nothing
  stream,   // the measured final header first, then the samples
};

// A failed write of one output stops the whole run.
void report_write_error(MessageSink& messages, const ByteSink& sink) {
  Message failed(MessageId::write_error);
  failed.system_error = sink.last_error();
  messages.report(failed);
}

// Writes every output's WAVE file from one reading of the score: the mix
// first in `waves`, then the stems in the order of `stems`.
ConvertResult run_pass(const ConvertOptions& options, ByteSource& score,
                       std::span<ByteSink* const> waves,
                       std::span<const int> stems, MessageSink& messages,
                       Pass pass, std::uint32_t measured_size = 0) {
  ScoreStatus status;
  std::unique_ptr<OpenScore> open =
      OpenScore::open(options, score, messages, status, pass != Pass::measure);
  if (!open) return ConvertResult{};
  if (pass == Pass::measure) {
    while (open->read_each(nullptr, SIZE_MAX) > 0) {
    }
    return open->result();
  }
  for (int voice : stems) {
    if (!open->add_stem(voice)) return ConvertResult{};
  }
  const std::uint32_t rate = options.sample_rate;
  const unsigned width = open->bytes_per_frame();
  const std::uint32_t bits = width * 8;
  // One writer per output; they fill in step, so one room serves all.
  std::vector<std::unique_ptr<WavWriter>> writers;
  std::vector<std::uint8_t*> outs(waves.size());
  try {
    for (ByteSink* wave : waves) writers.push_back(std::make_unique<WavWriter>(*wave));
  } catch (const std::bad_alloc&) {
    return ConvertResult{};
  }
  for (auto& writer : writers) {
    (void)write_wav_header(*writer, make_wav_header(measured_size, rate, bits));
  }
  for (;;) {
    std::size_t room = 0;
    for (std::size_t i = 0; i < writers.size(); ++i) outs[i] = free_space(*writers[i], room);
    const std::size_t want = room / width;
    const std::size_t made = open->read_each(outs.data(), want);
    for (std::size_t i = 0; i < writers.size(); ++i) {
      if (!commit_samples(*writers[i], made * width)) {
        report_write_error(messages, *waves[i]);
        ConvertResult failed = open->result();
        failed.completed = false;
        return failed;
      }
    }
    if (made < want) break;
  }
  ConvertResult result = open->result();
  if (open->status() != ScoreStatus::ended) return result;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (!write_wav_header(*writers[i],
                          make_wav_header(result.data_size, rate, bits))) {
      report_write_error(messages, *waves[i]);
      result.completed = false;
      return result;
    }
  }
  for (ByteSink* wave : waves) {
    if (!wave->finish()) {
      report_write_error(messages, *wave);
      result.completed = false;
      return result;
    }
  }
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
                           MessageSink& messages) {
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
  } else if (seekable) {
    result = run_pass(options, score, waves, voices, messages, Pass::write);
  } else {
    // The header must come first: measure the score, then write it.
    ConvertResult measured =
        run_pass(options, score, waves, voices, messages, Pass::measure);
    if (!measured.completed) return measured;
    if (!score.rewind()) {
      Message failed(MessageId::read_error);
      failed.system_error = score.last_error();
      messages.report(failed);
      return ConvertResult{};
    }
    FailuresOnly failures(messages);
    result = run_pass(options, score, waves, voices, failures, Pass::stream,
                      measured.data_size);
    result.warnings = measured.warnings;
  }
  // The closing line; the forms that show a summary make it from the counts.
  Message closing(options.check_only ? MessageId::checked : MessageId::completed);
  closing.summary = {result.sample_count, options.sample_rate, result.warnings,
                     result.errors};
  if (result.completed || options.check_only) messages.report(closing);
  return result;
}

}  // namespace tinkra
