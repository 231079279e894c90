#include "engine/convert.h"

#include <exception>
#include <new>
#include <string>

#include "engine/conversion.h"
#include "engine/gnu_format.h"
#include "engine/playback.h"
#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"
#include "tone/plain_renderer.h"

namespace tinkra {

namespace {

std::unique_ptr<Renderer> make_renderer(const ConvertOptions& options) {
  switch (options.rendering) {
    case Rendering::plain:
      return std::make_unique<PlainRenderer>();
    case Rendering::band_limited:
      return std::make_unique<BandLimitedRenderer>(options.bits);
    case Rendering::exact:
      break;
  }
  return std::make_unique<ExactRenderer>();
}

enum class Pass {
  write,    // placeholder header, samples, final header over it
  measure,  // count the samples, write nothing
  stream,   // the measured final header first, then the samples
};

ConvertResult run_pass(const ConvertOptions& options, ByteSource& score,
                       ByteSink& wave, MessageSink& messages, Pass pass,
                       std::uint32_t measured_size = 0) {
  // The record holds the score's block buffer: too large for the stack.
  auto conv = std::make_unique<Conversion>(options, score, wave, messages);
  conv->measuring = pass == Pass::measure;
  const std::uint32_t rate = options.sample_rate;
  const std::uint32_t bits = conv->renderer->bytes_per_sample() * 8;
  if (pass == Pass::stream) {
    // The header already gives the measured size: not a byte past it.
    conv->data_limit = measured_size;
    conv->past_limit = MessageId::score_changed;
  }
  ConvertResult result;
  try {
    if (pass != Pass::measure &&
        !write_wav_header(conv->writer, make_wav_header(measured_size, rate, bits))) {
      stop(*conv, MessageId::write_error);
    }
    run_playback(*conv);
    if (pass == Pass::stream && conv->data_size != measured_size) {
      stop(*conv, MessageId::score_changed);
    }
    if (pass != Pass::measure) {
      if (!write_wav_header(conv->writer,
                            make_wav_header(conv->data_size, rate, bits)) ||
          !wave.finish()) {
        stop(*conv, MessageId::write_error);
      }
    }
    result.completed = conv->errors == 0;
  } catch (const Stopped&) {
  }
  result.sample_count = conv->sample_count;
  result.data_size = conv->data_size;
  result.warnings = conv->warnings;
  result.errors = conv->errors;
  result.sounding_voices = conv->sounding_voices;
  return result;
}

std::string count_of(std::uint32_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// What is wrong with `options`, as the detail of a "bad option" failure;
// empty when every option can be carried out.
std::string option_problem(const ConvertOptions& options) {
  const auto bad = [](const char* name, std::uint32_t value, const char* accepted) {
    return std::string("bad option ") + name + "=" + std::to_string(value) + ": " +
           accepted;
  };
  if (options.sample_rate < 1 || options.sample_rate > MAX_SAMPLE_RATE) {
    return bad("sample_rate", options.sample_rate, "the rate is 1 to 65535 Hz");
  }
  switch (options.rendering) {
    case Rendering::exact:
    case Rendering::plain:
      break;
    case Rendering::band_limited:
      if (options.bits != 8 && options.bits != 16) {
        return bad("bits", options.bits, "the band-limited rendering makes 8 or 16 bits");
      }
      break;
    default:
      return bad("rendering", static_cast<std::uint32_t>(options.rendering),
                 "exact (0), plain (1) or band_limited (2)");
  }
  if ((options.muted_voices >> CHANNEL_COUNT) != 0) {
    return bad("muted_voices", options.muted_voices, "bits 0 to 5, one per voice");
  }
  return {};
}

// A failure that no pass reports itself.
void report_failure(MessageSink& messages, MessageId id, std::string_view detail = {}) {
  Message failed(id);
  failed.detail = detail;
  messages.report(failed);
}

ConvertResult convert_checked(const ConvertOptions& options, ByteSource& score,
                              ByteSink& wave, MessageSink& messages) {
  if (std::string problem = option_problem(options); !problem.empty()) {
    report_failure(messages, MessageId::bad_option, problem);
    return ConvertResult{};
  }
  ConvertResult result;
  if (options.check_only) {
    result = run_pass(options, score, wave, messages, Pass::measure);
  } else if (wave.can_rewind()) {
    result = run_pass(options, score, wave, messages, Pass::write);
  } else {
    // The header must come first: measure the score, then write it.
    ConvertResult measured =
        run_pass(options, score, wave, messages, Pass::measure);
    if (!measured.completed) return measured;
    if (!score.rewind()) {
      Message failed(MessageId::read_error);
      failed.system_error = score.last_error();
      messages.report(failed);
      return ConvertResult{};
    }
    FailuresOnly failures(messages);
    result = run_pass(options, score, wave, failures, Pass::stream,
                      measured.data_size);
    // An error the first reading did not meet: the score is not what it was.
    if (result.errors != 0) report_failure(messages, MessageId::score_changed);
    result.warnings = measured.warnings;
  }
  // The closing line, with a summary for the forms that show one.
  const std::uint32_t rate = options.sample_rate;
  std::string summary = format_duration(result.sample_count, rate);
  Message closing(MessageId::completed);
  if (options.check_only) {
    closing.id = MessageId::checked;
    summary += ", " + count_of(result.errors, "error") + ", " +
               count_of(result.warnings, "warning");
  } else {
    summary += " at " + std::to_string(rate) + " Hz, " +
               count_of(result.warnings, "warning");
  }
  closing.detail = summary;
  if (result.completed || options.check_only) messages.report(closing);
  return result;
}

}  // namespace

void FailuresOnly::report(const Message& message) {
  if (message.kind() == MessageKind::failure) to_.report(message);
}

Conversion::Conversion(const ConvertOptions& options, ByteSource& score,
                       ByteSink& wave, MessageSink& messages)
    : options(options),
      messages(messages),
      reader(score),
      writer(wave),
      renderer(make_renderer(options)) {
  tone.timing = make_timing_base(options.sample_rate, options.tempo_adjust);
}

ConvertResult convert(const ConvertOptions& options, ByteSource& score,
                      ByteSink& wave, MessageSink& messages) {
  // Whatever the sinks, the source or a full memory throw ends this
  // conversion, not the caller's program.
  try {
    return convert_checked(options, score, wave, messages);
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
