#include "fuzz_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "common/byte_io.h"
#include "common/memory_io.h"
#include "report/captured_messages.h"
#include "engine/convert.h"
#include "engine/open_score.h"
#include "formats/wave.h"

namespace tinkra::fuzz {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `console` ends the way a stopped run may end: with a failure's
// text or the usage text, or with a score
// error's line, error:<message> "<command>".
bool ends_with_a_stop(const std::string& console) {
  for (int i = 0; i < MESSAGE_COUNT; ++i) {
    const MessageInfo& info = message_info(static_cast<MessageId>(i));
    if (info.kind != MessageKind::failure) continue;
    // Texts with a subject or a detail: the part before the first and the
    // part after the last must both be there, in that order.
    std::string_view text = info.classic;
    std::size_t first = text.find('%');
    std::size_t last = text.rfind('%');
    if (first == std::string_view::npos) {
      if (ends_with(console, text)) return true;
      continue;
    }
    std::string_view head = text.substr(0, first);
    std::string_view tail = text.substr(last + 2);
    if (!ends_with(console, tail)) continue;
    // The last head that leaves room for the tail: a subject may hold the
    // head's own words, which must not count as the head.
    for (std::size_t at = console.rfind(head); at != std::string::npos;
         at = at == 0 ? std::string::npos : console.rfind(head, at - 1)) {
      if (console.size() - at >= head.size() + tail.size()) return true;
    }
  }
  if (ends_with(console, "       /A      : tempo adjust mode\n")) return true;
  std::size_t line = console.rfind('\n');
  std::string last = line == std::string::npos ? console : console.substr(line + 1);
  return last.rfind("error:", 0) == 0 && ends_with(last, "\"") &&
         last.find(" \"") != std::string::npos;
}

std::string with_tail(const char* what, const std::string& console) {
  return std::string(what) + "\n--- console tail ---\n" +
         console.substr(console.size() > 400 ? console.size() - 400 : 0);
}

struct Run {
  ConvertResult result;
  std::string console;
  std::vector<CapturedMessages::Record> records;
  std::vector<std::uint8_t> file;
};

// As the gnu form converts: a stop need not end with its error, since the
// rest of the error's line is reported too.
bool gnu_form(const std::uint8_t* data) { return (data[2] & 8) != 0; }

// The plain renderer takes a turn of the main loop per sample: its runs are
// held to shorter files.
constexpr std::size_t kFileLimit = 4 << 20;
constexpr std::size_t kPlainFileLimit = 256 << 10;

ConvertOptions options_of(const std::uint8_t* data, Rendering rendering) {
  ConvertOptions options;
  options.sample_rate = (std::uint32_t{data[0]} << 8) | data[1];
  if (options.sample_rate == 0) options.sample_rate = 1;
  options.tempo_adjust = (data[2] & 1) != 0;
  options.rendering = rendering;
  options.bits = (data[2] & 4) != 0 ? 8 : 16;
  // The fourth bit: as the gnu form converts, with its warnings and every
  // message of the line of an error.
  options.extra_warnings = gnu_form(data);
  options.every_error = options.extra_warnings;
  return options;
}

Run run(const std::uint8_t* data, std::size_t size, Rendering rendering,
        std::size_t file_limit) {
  const ConvertOptions options = options_of(data, rendering);
  // Small, uneven reads, to cross block boundaries inside lines; a file
  // that grows past its limit fails as a full disk would, which bounds the
  // time of one input.
  MemoryScore source(data + 3, size - 3, 777);
  MemoryWave sink(file_limit);
  CapturedMessages messages;
  Run r;
  r.result = convert(options, source, sink, messages);
  r.console = std::move(messages.console);
  r.records = std::move(messages.records);
  r.file = std::move(sink.bytes());
  return r;
}

std::string check_file(const Run& r, std::uint32_t rate, std::uint32_t bits) {
  const std::uint32_t data_size = r.result.sample_count * (bits / 8);
  if (r.result.data_size != data_size) return "data size is not samples x width";
  if (r.file.size() != WAV_HEADER_SIZE + std::size_t{data_size}) {
    return "file size is not 44 + data size";
  }
  WavHeader header = make_wav_header(data_size, rate, bits);
  if (!std::equal(header.begin(), header.end(), r.file.begin())) {
    return "header does not match";
  }
  // 8-bit samples are clipped to 1..255.
  if (bits == 8 &&
      std::find(r.file.begin() + WAV_HEADER_SIZE, r.file.end(), 0) != r.file.end()) {
    return "a sample byte of 0";
  }
  return "";
}

// A reading that seeks to a frame that the last byte chooses and makes the
// rest must give the samples of the whole file from there.
std::string check_seek(const std::uint8_t* data, std::size_t size, Rendering rendering,
                       const Run& whole) {
  const std::uint64_t frames = whole.result.sample_count;
  const std::uint64_t at = frames * data[size - 1] / 255;
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open_bytes(options_of(data, rendering), data + 3, size - 3, messages,
                                    status);
  if (!open) return "the score did not open for a seek";
  if (open->seek(at) != at) return "a seek stopped short";
  const unsigned width = open->bytes_per_frame();
  std::vector<std::uint8_t> rest((frames - at + 1) * width);
  const std::size_t made = open->read(rest.data(), frames - at + 1);
  if (made != frames - at ||
      !std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(made * width),
                  whole.file.begin() + static_cast<std::ptrdiff_t>(WAV_HEADER_SIZE + at * width))) {
    return "the frames after a seek differ from the file's";
  }
  return "";
}

}  // namespace

std::string check_score(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return "";
  // The third byte's second bit chooses the band-limited rendering, its
  // third bit 8-bit samples there.
  const bool band_limited = (data[2] & 2) != 0;
  const std::uint32_t bits = band_limited && (data[2] & 4) == 0 ? 16 : 8;
  // A band-limited sample costs many times an exact one under the fuzzer's
  // instrumentation: a quarter of the file keeps every input within its
  // time limit (a six-voice score of high notes took 30 s with the whole).
  const Rendering rendering = band_limited ? Rendering::band_limited : Rendering::exact;
  Run r = run(data, size, rendering, band_limited ? kFileLimit / 4 : kFileLimit);
  if (gnu_form(data) && !r.result.completed) {
    for (const auto& m : r.records) {
      const MessageKind kind = message_info(m.id).kind;
      if (kind == MessageKind::error || kind == MessageKind::failure) return "";
    }
    return with_tail("a stop without an error or a failure", r.console);
  }
  if (r.result.completed) {
    if (!ends_with(r.console, "\nCompleted.\n")) return with_tail("no Completed", r.console);
    std::uint32_t rate = (std::uint32_t{data[0]} << 8) | data[1];
    const std::string file = check_file(r, rate == 0 ? 1 : rate, bits);
    return file.empty() ? check_seek(data, size, rendering, r) : file;
  }
  if (!ends_with_a_stop(r.console)) {
    return with_tail("a stop without one of the converter's messages", r.console);
  }
  return "";
}

std::string check_renderers_agree(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return "";
  Run exact = run(data, size, Rendering::exact, kPlainFileLimit);
  Run plain = run(data, size, Rendering::plain, kPlainFileLimit);
  if (exact.console != plain.console) return "the consoles differ";
  if (exact.file != plain.file) return "the files differ";
  // A stopped run counts its samples up to where it stopped, which a whole
  // stretch and single samples reach differently; only a finished run's
  // count must agree.
  if (exact.result.completed != plain.result.completed ||
      (exact.result.completed &&
       exact.result.sample_count != plain.result.sample_count)) {
    return "the results differ";
  }
  return "";
}

std::string check_command_line(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> words{"tinkra"};
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      words.emplace_back(text.data() + from, i - from);
      from = i + 1;
    }
  }
  Console console;
  try {
    CommandLine line = parse_command_line(words, console);
    if (line.action == Action::convert &&
        (line.input_name.empty() || line.output_name.size() > 257 ||
         line.sample_rate < 1 || line.sample_rate > 65535)) {
      return "a name or rate out of bounds was taken";
    }
  } catch (const FatalStop&) {
    if (!ends_with_a_stop(console.captured())) {
      return with_tail("a stop without one of the converter's messages",
                       console.captured());
    }
  }
  return "";
}

int abort_on_finding(const std::string& finding) {
  if (finding.empty()) return 0;
  std::fprintf(stderr, "finding: %s\n", finding.c_str());
  std::abort();
}

}  // namespace tinkra::fuzz
